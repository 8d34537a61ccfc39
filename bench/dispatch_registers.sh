#!/usr/bin/env bash
# bench/dispatch_registers.sh [build dir]: how the Release object of the dispatch loop keeps its
# registers. Prints, for Dispatch<false>: its indirect jumps, how many of them are dispatches
# through an instruction's handler (`jmp *0x8(%reg)`, about 670: one or more per handler; far
# fewer when GCC stopped keeping the instruction's address in one register), that register, its
# references to the stack frame (about 860: spills; many more when the loop ran short of
# registers) and its lines. Run it after every change to engine/runtime/exec_loop.cpp.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build/bench}"
[ -f "$build/build.ninja" ] ||
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRN_BENCH=ON >/dev/null
ninja -C "$build" engine/runtime/CMakeFiles/brn_runtime.dir/exec_loop.cpp.o >/dev/null
object="$build/engine/runtime/CMakeFiles/brn_runtime.dir/exec_loop.cpp.o"
listing=$(mktemp)
objdump -d --no-show-raw-insn "$object" |
  awk '/<_ZN3brn7TPSExec8DispatchILb0EEEvv>:/{f=1;next} /^$/{f=0} f' >"$listing"
top=$(grep -o 'jmp    \*0x8(%r[a-z0-9]*)' "$listing" | sed 's/.*(\(%r[a-z0-9]*\))/\1/' |
  sort | uniq -c | sort -rn | awk 'NR == 1')
printf 'indirect jumps: %s  through a handler at 0x8(%s): %s  stack references: %s  lines: %s\n' \
  "$(grep -c 'jmp    \*' "$listing")" "$(echo "$top" | awk '{print $2}')" "$(echo "$top" | awk '{print $1}')" \
  "$(grep -c '(%rsp)' "$listing")" "$(wc -l <"$listing")"
rm -f "$listing"
