#!/usr/bin/env bash
# bench/compare.sh [workload...]: runs each workload of bench/scripts with brnRuntime (the
# brnRuntimeBench build of it, which adds the Print routine the checksums are written with), with
# Lua 5.4 and as Free Pascal built with fpc -O2. Checks that the three print the same checksum,
# then times them with hyperfine and prints the medians, the ratio brnRuntime / Lua 5.4 per
# workload and, as the last line, the geometric mean of those ratios.
# RUNS (default 5) sets hyperfine's run count.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/bootstrap" --bench
build="$root/build/bench"
[ -f "$build/build.ninja" ] ||
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRN_BENCH=ON >/dev/null
ninja -C "$build" brnRuntimeBench >/dev/null
runtime="$build/bench/brnRuntimeBench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for script in "$root"/bench/scripts/*.brnScript; do names+=("$(basename "$script" .brnScript)"); done
fi

printf '%-14s %10s %10s %10s %8s\n' workload 'fpc -O2' 'lua5.4' brnRuntime brn/lua
ratios=()
for name in "${names[@]}"; do
  base="$root/bench/scripts/$name"
  fpc -O2 -v0 -FE"$work" -FU"$work" "$base.pas" >"$work/fpc.log" 2>&1 ||
    { cat "$work/fpc.log" >&2; exit 1; }
  brn_out=$("$runtime" "$base.brnScript")
  lua_out=$(lua5.4 "$base.lua")
  fpc_out=$("$work/$name")
  if [ "$brn_out" != "$lua_out" ] || [ "$brn_out" != "$fpc_out" ]; then
    echo "$name: the checksums differ: brnRuntime '$brn_out', lua5.4 '$lua_out', fpc '$fpc_out'" >&2
    exit 1
  fi
  hyperfine -N --warmup 1 --runs "${RUNS:-5}" --export-json "$work/$name.json" \
    "$work/$name" "lua5.4 $base.lua" "$runtime $base.brnScript" >/dev/null 2>"$work/hyperfine.log" ||
    { cat "$work/hyperfine.log" >&2; exit 1; }
  row=$(python3 - "$work/$name.json" "$name" <<'PY'
import json, sys
f, l, b = (r["median"] for r in json.load(open(sys.argv[1]))["results"])
print(f"{sys.argv[2]:<14} {f*1000:8.1f}ms {l*1000:8.1f}ms {b*1000:8.1f}ms {b/l:8.2f}")
print(b / l)
PY
)
  echo "${row%$'\n'*}"
  ratios+=("${row##*$'\n'}")
done
python3 - "${ratios[@]}" <<'PY'
import math, sys
r = [float(x) for x in sys.argv[1:]]
print(f"geometric mean brnRuntime / lua5.4 over {len(r)} workloads: {math.exp(sum(map(math.log, r)) / len(r)):.2f}")
PY
