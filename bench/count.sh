#!/usr/bin/env bash
# bench/count.sh [workload...]: counts the instructions brnRuntime executes for each workload of
# bench/scripts (valgrind's callgrind, so the count does not depend on what else the machine
# runs) and prints one line per workload. Slow: each workload runs some 50 times slower than
# natively. PROFILE=1 keeps the callgrind files (in bench/profiles) for callgrind_annotate.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"
[ -f "$build/build.ninja" ] ||
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRN_BENCH=ON >/dev/null
ninja -C "$build" brnRuntimeBench >/dev/null
runtime="$build/bench/brnRuntimeBench"
out=$(mktemp -d)
[ "${PROFILE:-0}" = 1 ] && out="$root/bench/profiles" && mkdir -p "$out"
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for script in "$root"/bench/scripts/*.brnScript; do names+=("$(basename "$script" .brnScript)"); done
fi
for name in "${names[@]}"; do
  valgrind --tool=callgrind --callgrind-out-file="$out/$name.callgrind" "$runtime" \
    "$root/bench/scripts/$name.brnScript" >/dev/null 2>"$out/$name.log"
  printf '%-14s %16s\n' "$name" "$(sed -n 's/.*Collected : //p' "$out/$name.log")"
done
[ "${PROFILE:-0}" = 1 ] || rm -rf "$out"
