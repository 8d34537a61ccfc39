#!/usr/bin/env bash
# bench/dispatch_registers.sh [build dir]: how the Release object of the dispatch loop keeps its
# registers. Prints the number of `lea ...(%rip)` in Dispatch<false> (about 50 when the label
# table stays in a register; about 800 when GCC spilled it, which costs every workload 5 to 40 %),
# its indirect jumps, how many of them go through the table in the register most of them use
# (about 480: one per handler; far fewer when the table's register is reloaded from the stack)
# and its lines. Run it after every change to engine/runtime/exec_loop.cpp.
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
top=$(grep -o 'jmp    \*(%r[a-z0-9]*,%r[a-z0-9]*,8)' "$listing" | sed 's/jmp    \*(\(%r[a-z0-9]*\),.*/\1/' |
  sort | uniq -c | sort -rn | awk 'NR == 1')
printf 'lea (rip): %s  indirect jumps: %s  through %s: %s  lines: %s\n' \
  "$(grep -c 'lea    0x0(%rip),%r' "$listing")" "$(grep -c 'jmp    \*' "$listing")" \
  "$(echo "$top" | awk '{print $2}')" "$(echo "$top" | awk '{print $1}')" "$(wc -l <"$listing")"
rm -f "$listing"
