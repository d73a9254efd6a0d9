#!/usr/bin/env bash
# Times quellan from start to its first drawn frame (the whole run of `quellan --frames 1`,
# teardown included) against a bare program that makes the same headless GL context, runs the
# same main.lua in a plain LuaJIT state and draws one frame (bench/startup/StartupReference.cpp),
# the commands alternating round by round in one run. Prints the medians, the min, median and
# max of the ratio within each round and the load average.
#
# quellan's launch holds the launch image for 1.5 s on purpose (as the phone's launch does):
# that hold is left out, taken off each of quellan's runs. Its frame loop draws the first frame
# one frame interval (1/60 s) after it starts, also on purpose: the reference is timed with that
# wait before its frame ("paced") and without it ("bare"); the aim is against the paced one.
#
#   bench/startup.sh [build folder, default build] [rounds, default 10]
#
# Then, against the sample store (its build folder's certificate trusted with --ca-file):
# - the whole start-up of the sample game to the store component's load (the log line of the
#   component's entry point), the store answering no update, the launch hold included;
# - the frame loop's cost per frame: CPU time (user + system) of --frames 720 minus that of
#   --frames 120, over 600, with the kit's component loaded against the bare sample game (the
#   store answering a game-package status that stops the kit before any component is loaded).
#
# Not part of the tests. Aim: quellan without the hold at most 1.2 times the paced reference.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/support/pairs.sh
build=${1:-build}
rounds=${2:-10}
quellan="$build/desktop/quellan"
reference="$build/bench/startup/bench_startup_reference"
[ -x "$quellan" ] || { echo "bench/startup.sh: $quellan not found; build first" >&2; exit 1; }
[ -x "$reference" ] || { echo "bench/startup.sh: $reference not found; build first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/startup-bench-XXXXXX")
store_pid=""
trap '[ -n "$store_pid" ] && kill "$store_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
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
alternate_rounds "$rounds" run_quellan run_paced run_bare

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
echo "quellan without the hold / paced reference, round by round:"
pair_ratios "$work/quellan" "$work/paced" "$hold_ns"

# ---- against the sample store
store_dir="$build/samples/store"
[ -x "$store_dir/sample_store" ] || { echo "bench/startup.sh: $store_dir/sample_store not found; build first" >&2; exit 1; }
command -v /usr/bin/time >/dev/null || { echo "bench/startup.sh: /usr/bin/time not found" >&2; exit 1; }
printf 'game_status = 1\ncomponent_status = 1\n' > "$work/answers.conf"
"$store_dir/sample_store" --cert "$store_dir/store-cert.pem" --key "$store_dir/store-key.pem" \
  --answers "$work/answers.conf" --files "$store_dir/files" --port-file "$work/port" > "$work/store.log" 2>&1 &
store_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
[ -s "$work/port" ] || { echo "bench/startup.sh: the sample store did not start" >&2; exit 1; }
store_args=(--bundle "$build/samples/bundle" --store "https://127.0.0.1:$(cat "$work/port")"
            --ca-file "$store_dir/store-cert.pem")

# One run to the component's load: its time in nanoseconds, appended to $work/load.
time_to_load() {
  rm -rf "$work/home"
  local start=${EPOCHREALTIME/./} at=""
  while IFS= read -r line; do
    if [ -z "$at" ] && [[ $line == "XQAppPlatformKitDylib entry"* ]]; then at=${EPOCHREALTIME/./}; fi
  done < <("$quellan" "${store_args[@]}" --home "$work/home" --seconds 6 2>&1)
  [ -n "$at" ] || { echo "bench/startup.sh: the component was not loaded" >&2; exit 1; }
  echo $(((at - start) * 1000)) >> "$work/load"
}

# CPU seconds (user + system) of one run of N frames with the store answering ANSWERS.
cpu_of() {
  printf "$2" > "$work/answers.conf"
  rm -rf "$work/home"
  /usr/bin/time -f "%U %S" -o "$work/cpu" "$quellan" "${store_args[@]}" --home "$work/home" --frames "$1" > /dev/null 2>&1
  awk '{ print $1 + $2 }' "$work/cpu"
}

rm -f "$work/load"
for i in $(seq "$rounds"); do time_to_load; done
loaded='game_status = 1\ncomponent_status = 1\n'
bare='game_status = 3\ncomponent_status = 1\n'
rm -f "$work/kit" "$work/bare"
for i in $(seq 3); do
  k=$(awk -v a="$(cpu_of 720 "$loaded")" -v b="$(cpu_of 120 "$loaded")" 'BEGIN { print (a - b) / 600 * 1e6 }')
  g=$(awk -v a="$(cpu_of 720 "$bare")" -v b="$(cpu_of 120 "$bare")" 'BEGIN { print (a - b) / 600 * 1e6 }')
  echo "$k" >> "$work/kit"; echo "$g" >> "$work/bare"
done
l=$(median "$work/load"); k=$(median "$work/kit"); g=$(median "$work/bare")
awk -v l="$l" -v k="$k" -v g="$g" -v h="$hold_ns" -v n="$rounds" 'BEGIN {
  printf "against the sample store (medians; %d runs to the load, 3 pairs of frame runs)\n", n
  printf "start to the component load                %8.1f ms\n", l / 1e6
  printf "start to the component load, without hold  %8.1f ms\n", (l - h) / 1e6
  printf "CPU per frame, kit loaded                  %8.1f us\n", k
  printf "CPU per frame, bare sample game            %8.1f us\n", g
  if (g > 0) printf "kit loaded / bare: %.2f\n", k / g
}'
