#!/usr/bin/env bash
# Times the kit's component update of a 32 MiB archive over loopback (download, MD5 check,
# unpacking into Documents/tmp, verification of the executable) against curl + md5sum +
# miniunzip doing the same work on the same archive from the same server: fetch to a file,
# check its MD5, unpack into a folder emptied first with minizip's own inflate (as the kit
# unpacks), then delete the archive. The two alternate round by round in one run; prints the
# medians, the min, median and max of the ratio within each round and the load average.
# Aim: at most 1.2 times the reference.
#
#   bench/component_update.sh [build folder, default build] [rounds, default 7]
#
# Not part of the tests. Needs curl, md5sum and miniunzip (Debian's minizip package).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/support/pairs.sh
build=${1:-build}
rounds=${2:-7}
tool="$build/bench/component_update/bench_component_update"
[ -x "$tool" ] || { echo "bench/component_update.sh: $tool not found; build first" >&2; exit 1; }
for c in curl md5sum miniunzip; do
  command -v "$c" >/dev/null || { echo "bench/component_update.sh: $c not found" >&2; exit 1; }
done
tool=$(realpath "$tool")

work=$(mktemp -d "${TMPDIR:-/tmp}/component-bench-XXXXXX")
server=""
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

"$tool" make "$work/c.zip" 32
md5=$(md5sum "$work/c.zip" | cut -d' ' -f1)
"$tool" serve "$work/c.zip" "$work/port" & server=$!
for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.05; done
port=$(cat "$work/port")
url="http://127.0.0.1:$port/c.zip"
echo "archive: $(stat -c %s "$work/c.zip") bytes, md5 $md5"
mkdir -p "$work/home/Documents" "$work/ref"

ours() { "$tool" update "$work/home" "$url" "$md5" > /dev/null; }
reference() {
  rm -rf "$work/ref/tmp" && mkdir -p "$work/ref/tmp" && curl -s -f -o "$work/ref/c.zip" "$url" \
    && echo "$md5  $work/ref/c.zip" | md5sum -c --status \
    && miniunzip -x -o "$work/ref/c.zip" -d "$work/ref/tmp" > /dev/null && rm -f "$work/ref/c.zip"
}
# timed NAME FUNCTION: one run; appends its wall time in nanoseconds to $work/NAME.
timed() {
  local start end
  start=$(date +%s%N)
  "$2" || { echo "bench/component_update.sh: $1 failed" >&2; exit 1; }
  end=$(date +%s%N)
  echo $((end - start)) >> "$work/$1.times"
}

# One untimed run of each, then the rounds, the order swapped every round.
ours; reference
for i in $(seq "$rounds"); do
  if [ $((i % 2)) = 1 ]; then timed ours ours; timed reference reference
  else timed reference reference; timed ours ours; fi
done
o=$(median "$work/ours.times"); r=$(median "$work/reference.times")
awk -v o="$o" -v r="$r" -v n="$rounds" 'BEGIN {
  printf "component update of 32 MiB, medians of %d alternating rounds\n", n
  printf "  kit update                        %8.1f ms\n", o / 1e6
  printf "  curl + md5sum + miniunzip         %8.1f ms\n", r / 1e6
  printf "  ratio %.2f (aim: at most 1.20)\n", o / r
}'
pair_ratios "$work/ours.times" "$work/reference.times"
