#!/usr/bin/env bash
# bench/compare.sh [name...]: runs each workload of bench/scripts with brnRuntime (the
# brnRuntimeBench build of it, which adds the Print routine the checksums are written with), with
# Lua 5.4 and as Free Pascal built with fpc -O2. Checks that the three print the same checksum,
# then times them with hyperfine and prints the medians, the ratio brnRuntime / Lua 5.4, the peak
# resident memory of one run of Lua and of brnRuntime and their ratio.
# Two rows more come after the workloads: "startup", brnRuntime itself on a script with an empty
# main block against Lua on an empty file, and "compile", a script of 50,000 lines written by
# gen_compile.py against its Lua twin (both compile, load and run it; running takes well under a
# millisecond). The compile row is followed by the growth of compile time from 5,000 to 50,000
# lines and from 50,000 to 100,000, start-up subtracted (10 and 2 are linear).
# The last line is the geometric mean of the brnRuntime / Lua 5.4 time ratios over the workloads
# of bench/scripts only (not startup and compile).
# Names select workloads, "startup" or "compile"; none runs them all. RUNS (default 5) sets
# hyperfine's run count, spread over ROUNDS (default 3) rounds of all the row's commands; BUILD (default build/bench) the Release build folder with -DBRN_BENCH=ON.
# CPU=n runs every timed command on CPU n alone (taskset). On a virtual machine whose CPUs are not
# equally fast (one shares its core with another guest, say), that keeps a workload's runs and its
# twins' on the same one; without it the medians mix both speeds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/bootstrap" --bench
build="${BUILD:-$root/build/bench}"
[ -f "$build/build.ninja" ] ||
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRN_BENCH=ON >/dev/null
ninja -C "$build" brnRuntimeBench brnRuntime >/dev/null
runtime="$build/bench/brnRuntimeBench"
plain_runtime="$build/apps/runtime/brnRuntime"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pin=""
[ -n "${CPU:-}" ] && pin="taskset -c $CPU "

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for script in "$root"/bench/scripts/*.brnScript; do names+=("$(basename "$script" .brnScript)"); done
  names+=(startup compile)
fi

# peak_kb <command...>: the peak resident set of one run, in KiB.
peak_kb() {
  /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>&1
  cat "$work/peak"
}

# same_output <name> <command...>: the checksums of every command, which must agree.
same_output() {
  local name=$1 first out
  shift
  first=$($1)
  shift
  for command in "$@"; do
    out=$($command)
    if [ "$out" != "$first" ]; then
      echo "$name: the checksums differ: '$first' against '$out' of $command" >&2
      exit 1
    fi
  done
}

# timed_row <name> <fpc command or -> <lua command> <brn command>: one line of the table; prints
# the ratio brnRuntime / Lua 5.4 on a second line for the caller. The runs are made in ROUNDS
# rounds (default 3) of hyperfine over all the commands, and each median is taken over the runs of
# every round: a CPU that changes speed for a while then slows all the commands about alike.
timed_row() {
  local name=$1 fpc=$2 lua=$3 brn=$4
  local commands=("$pin$lua" "$pin$brn")
  [ "$fpc" != - ] && commands=("$pin$fpc" "${commands[@]}")
  local rounds=${ROUNDS:-3} runs=${RUNS:-5}
  local per_round=$(( (runs + rounds - 1) / rounds ))
  for round in $(seq "$rounds"); do
    hyperfine -N --warmup 1 --runs "$per_round" --export-json "$work/$name.$round.json" "${commands[@]}" \
      >/dev/null 2>"$work/hyperfine.log" || { cat "$work/hyperfine.log" >&2; exit 1; }
  done
  local lua_kb brn_kb
  lua_kb=$(peak_kb $lua)
  brn_kb=$(peak_kb $brn)
  python3 - "$work" "$rounds" "$name" "$fpc" "$lua_kb" "$brn_kb" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
times = None
for r in range(1, rounds + 1):
    results = json.load(open(f"{work}/{sys.argv[3]}.{r}.json"))["results"]
    times = [t + x["times"] for t, x in zip(times, results)] if times else [x["times"] for x in results]
medians = [statistics.median(t) for t in times]
name, fpc, lua_kb, brn_kb = sys.argv[3], sys.argv[4], int(sys.argv[5]), int(sys.argv[6])
f = f"{medians.pop(0)*1000:8.1f}ms" if fpc != "-" else f"{'-':>10}"
l, b = medians
print(f"{name:<14} {f} {l*1000:8.1f}ms {b*1000:8.1f}ms {b/l:8.2f} {lua_kb/1024:7.1f}MB {brn_kb/1024:7.1f}MB {brn_kb/lua_kb:8.2f}")
print(b / l)
PY
}

printf '%-14s %10s %10s %10s %8s %9s %9s %8s\n' workload 'fpc -O2' 'lua5.4' brnRuntime brn/lua \
  'lua peak' 'brn peak' brn/lua
ratios=()
for name in "${names[@]}"; do
  case "$name" in
    startup)
      printf 'begin end.\n' >"$work/empty.brnScript"
      : >"$work/empty.lua"
      same_output startup "$plain_runtime $work/empty.brnScript" "lua5.4 $work/empty.lua"
      row=$(timed_row startup - "lua5.4 $work/empty.lua" "$plain_runtime $work/empty.brnScript")
      echo "${row%$'\n'*}"
      ;;
    compile)
      python3 "$root/bench/gen_compile.py" 50000 "$work/compile50k"
      python3 "$root/bench/gen_compile.py" 5000 "$work/compile5k"
      python3 "$root/bench/gen_compile.py" 100000 "$work/compile100k"
      printf 'begin end.\n' >"$work/empty.brnScript"
      same_output compile "$runtime $work/compile50k.brnScript" "lua5.4 $work/compile50k.lua"
      row=$(timed_row compile - "lua5.4 $work/compile50k.lua" "$runtime $work/compile50k.brnScript")
      echo "${row%$'\n'*}"
      hyperfine -N --warmup 1 --runs "${RUNS:-5}" --export-json "$work/growth.json" \
        "$pin$runtime $work/empty.brnScript" "$pin$runtime $work/compile5k.brnScript" \
        "$pin$runtime $work/compile50k.brnScript" "$pin$runtime $work/compile100k.brnScript" \
        >/dev/null 2>"$work/hyperfine.log" || { cat "$work/hyperfine.log" >&2; exit 1; }
      python3 - "$work/growth.json" <<'PY'
import json, sys
empty, small, large, larger = (r["median"] for r in json.load(open(sys.argv[1]))["results"])
print(f"compile growth 5,000 -> 50,000 lines, start-up subtracted: {(large - empty) / (small - empty):.1f} (10 is linear); "
      f"50,000 -> 100,000: {(larger - empty) / (large - empty):.1f} (2 is linear)")
PY
      ;;
    *)
      base="$root/bench/scripts/$name"
      fpc -O2 -v0 -FE"$work" -FU"$work" "$base.pas" >"$work/fpc.log" 2>&1 ||
        { cat "$work/fpc.log" >&2; exit 1; }
      same_output "$name" "$runtime $base.brnScript" "lua5.4 $base.lua" "$work/$name"
      row=$(timed_row "$name" "$work/$name" "lua5.4 $base.lua" "$runtime $base.brnScript")
      echo "${row%$'\n'*}"
      ratios+=("${row##*$'\n'}")
      ;;
  esac
done
[ ${#ratios[@]} -eq 0 ] && exit 0
python3 - "${ratios[@]}" <<'PY'
import math, sys
r = [float(x) for x in sys.argv[1:]]
print(f"geometric mean brnRuntime / lua5.4 over {len(r)} workloads: {math.exp(sum(map(math.log, r)) / len(r)):.2f}")
PY
