#!/usr/bin/env bash
# Times the kit's component update of a 32 MiB archive over loopback (download, MD5 check,
# unpacking into Documents/tmp, verification of the executable) against curl + md5sum + unzip
# doing the same work on the same archive from the same server, with farm-bench (pairs of
# runs, median ratio). Aim: at most 1.2 times the reference.
#
#   bench/component_update.sh [build folder, default build] [runs, default 7]
#
# Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-7}
tool="$build/bench/component_update/bench_component_update"
[ -x "$tool" ] || { echo "bench/component_update.sh: $tool not found; build first" >&2; exit 1; }
for c in curl md5sum unzip farm-bench; do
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

# The reference does what the kit does: fetch to a file, check its MD5, unpack into a folder
# emptied first, then delete the archive.
reference="rm -rf '$work/ref/tmp' && curl -s -f -o '$work/ref/c.zip' '$url' \
  && echo '$md5  $work/ref/c.zip' | md5sum -c --status \
  && unzip -q -o '$work/ref/c.zip' -d '$work/ref/tmp' && rm -f '$work/ref/c.zip'"

farm-bench -n "$runs" --timeout 600 --vs "sh -c \"$reference\"" -- "$tool" update "$work/home" "$url" "$md5"
