#!/usr/bin/env bash
# Times quellan from start to its first drawn frame (the whole run of `quellan --frames 1`,
# teardown included) against a bare program that makes the same headless GL context, runs the
# same main.lua in a plain LuaJIT state and draws one frame (bench/startup/StartupReference.cpp),
# the commands alternating round by round in one run. Prints the medians.
#
# quellan's launch holds the launch image for 1.5 s on purpose (as the phone's launch does):
# that hold is left out, taken off each of quellan's runs. Its frame loop draws the first frame
# one frame interval (1/60 s) after it starts, also on purpose: the reference is timed with that
# wait before its frame ("paced") and without it ("bare"); the aim is against the paced one.
#
#   bench/startup.sh [build folder, default build] [rounds, default 10]
#
# Not part of the tests. Aim: quellan without the hold at most 1.2 times the paced reference.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-10}
quellan="$build/desktop/quellan"
reference="$build/bench/startup/bench_startup_reference"
[ -x "$quellan" ] || { echo "bench/startup.sh: $quellan not found; build first" >&2; exit 1; }
[ -x "$reference" ] || { echo "bench/startup.sh: $reference not found; build first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/startup-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bundle/scripts"
cat > "$work/bundle/scripts/main.lua" <<'LUA'
local t = {}
for i = 1, 20000 do t[i] = tostring(i) end
local s = table.concat(t, ",")
print("main.lua done " .. #s)
LUA
hold_ns=1500000000
interval=0.0166666667

# timed NAME COMMAND...: one run; appends its wall time in nanoseconds to $work/NAME.
timed() {
  local name=$1; shift
  local start end
  start=$(date +%s%N)
  "$@" > "$work/out" 2>&1 || { cat "$work/out" >&2; echo "bench/startup.sh: $name failed" >&2; exit 1; }
  end=$(date +%s%N)
  grep -q "main.lua done" "$work/out" || { echo "bench/startup.sh: $name did not run main.lua" >&2; exit 1; }
  echo $((end - start)) >> "$work/$name"
}

run_quellan() { timed quellan "$quellan" --bundle "$work/bundle" --home "$work/home" --frames 1; }
run_paced() { timed paced "$reference" "$work/bundle/scripts/main.lua" "$interval"; }
run_bare() { timed bare "$reference" "$work/bundle/scripts/main.lua"; }

# One untimed run of each (the first run of a build fills Mesa's shader cache), then the rounds,
# the order turning every round.
run_quellan; run_paced; run_bare
rm -f "$work/quellan" "$work/paced" "$work/bare"
for i in $(seq "$rounds"); do
  case $((i % 3)) in
    1) run_quellan; run_paced; run_bare ;;
    2) run_paced; run_bare; run_quellan ;;
    0) run_bare; run_quellan; run_paced ;;
  esac
done

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
q=$(median "$work/quellan"); p=$(median "$work/paced"); b=$(median "$work/bare")
awk -v q="$q" -v p="$p" -v b="$b" -v h="$hold_ns" -v n="$rounds" 'BEGIN {
  printf "medians of %d rounds\n", n
  printf "quellan to first frame                    %8.1f ms\n", q / 1e6
  printf "quellan to first frame, without the hold  %8.1f ms\n", (q - h) / 1e6
  printf "reference, paced (frame after 1/60 s)     %8.1f ms\n", p / 1e6
  printf "reference, bare                           %8.1f ms\n", b / 1e6
  printf "quellan without the hold / paced reference: %.2f (aim: at most 1.20)\n", (q - h) / p
  printf "quellan without the hold / bare reference:  %.2f\n", (q - h) / b
}'
