#!/usr/bin/env bash
# bench/compare.sh: runs each workload of bench/scripts with brnRuntime and with Lua 5.4 and prints
# the mean times and their ratio (brnRuntime / Lua), measured with hyperfine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/bootstrap" --bench
build="$root/build/release"
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" brnRuntime >/dev/null
runtime="$build/apps/runtime/brnRuntime"
printf '%-12s %12s %12s %8s\n' workload brnRuntime lua5.4 ratio
for script in "$root"/bench/scripts/*.brnScript; do
  name=$(basename "$script" .brnScript)
  json=$(mktemp)
  hyperfine --warmup 2 --runs 10 --export-json "$json" "$runtime $script" "lua5.4 ${script%.brnScript}.lua" >/dev/null
  python3 - "$json" "$name" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
b, l = r[0]["mean"], r[1]["mean"]
print(f"{sys.argv[2]:<12} {b*1000:10.1f}ms {l*1000:10.1f}ms {b/l:8.2f}")
PY
  rm -f "$json"
done
