#!/usr/bin/env bash
# Times quellan from start to its first drawn frame (the whole run of `quellan --frames 1`,
# teardown included) against the luajit command running the same plain main.lua, in one run.
# quellan's launch holds the launch image for 1.5 s on purpose (the phone's launch does); the
# report gives its time with and without that hold.
#
#   bench/startup.sh [build folder, default build] [runs, default 5]
#
# Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
quellan="$build/desktop/quellan"
[ -x "$quellan" ] || { echo "bench/startup.sh: $quellan not found; build first" >&2; exit 1; }
command -v luajit >/dev/null || { echo "bench/startup.sh: luajit not found (Debian package luajit)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/startup-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bundle/scripts"
cat > "$work/bundle/scripts/main.lua" <<'LUA'
local t = {}
for i = 1, 20000 do t[i] = tostring(i) end
local s = table.concat(t, ",")
print("main.lua done " .. #s)
LUA

# best NAME COMMAND...: the best wall time in seconds of $runs runs.
best() {
  local name=$1; shift
  local best_ns=""
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$@" > "$work/out" 2>&1 || { cat "$work/out" >&2; echo "bench/startup.sh: $name failed" >&2; exit 1; }
    end=$(date +%s%N)
    local ns=$((end - start))
    if [ -z "$best_ns" ] || [ "$ns" -lt "$best_ns" ]; then best_ns=$ns; fi
  done
  echo "$best_ns"
}

luajit_ns=$(best luajit luajit "$work/bundle/scripts/main.lua")
quellan_ns=$(best quellan "$quellan" --bundle "$work/bundle" --home "$work/home" --frames 1)
grep -q "main.lua done" "$work/out" || { echo "bench/startup.sh: quellan did not run main.lua" >&2; exit 1; }

awk -v l="$luajit_ns" -v q="$quellan_ns" 'BEGIN {
  printf "luajit main.lua                       %8.1f ms\n", l / 1e6
  printf "quellan to first frame                %8.1f ms\n", q / 1e6
  printf "quellan to first frame, minus 1.5 s   %8.1f ms  (%.1f times luajit)\n", (q - 1.5e9) / 1e6, (q - 1.5e9) / l
}'
