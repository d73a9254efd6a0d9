#!/usr/bin/env bash
# Times Sorvik scrambling a 512 MiB file against cp copying the same file, in one run, and
# reports each command's peak memory (Sorvik reads the file whole, so expect about its size).
#
#   bench/sorvik.sh [build folder, default build] [size in MiB, default 512]
#
# Not part of the tests. Aim: Sorvik within 1.3 times cp's time.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
size_mib=${2:-512}
tool="$build/Sorvik/sorvik"
[ -x "$tool" ] || { echo "bench/sorvik.sh: $tool not found; build first (cmake --build $build)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench/sorvik.sh: /usr/bin/time not found (Debian package time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/sorvik-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
head -c $((size_mib * 1024 * 1024)) /dev/urandom > "$work/data"
sync

# measure NAME COMMAND...: best wall time of three runs and the peak resident size, in KiB.
# Before each run, the copy is removed (fresh=1) or made to exist (fresh=0), untimed.
measure() {
  local name=$1; shift
  local best="" peak=0
  for _ in 1 2 3; do
    if [ "${fresh:-1}" = 1 ]; then rm -f "$work/copy"; else [ -f "$work/copy" ] || cp "$work/data" "$work/copy"; fi
    /usr/bin/time -f "%e %M" -o "$work/time" "$@"
    read -r seconds kib < "$work/time"
    if [ -z "$best" ] || awk "BEGIN{exit !($seconds < $best)}"; then best=$seconds; fi
    if [ "$kib" -gt "$peak" ]; then peak=$kib; fi
  done
  printf '%-8s %8.2f s  peak %8d KiB\n' "$name" "$best" "$peak"
  eval "${name}_seconds=$best"
}

echo "file: $size_mib MiB in $work"
# Warm the page cache for both, so that neither pays for the first read from disk.
cat "$work/data" > /dev/null
measure cp cp "$work/data" "$work/copy"
# cp over an existing copy of the same size truncates it first, which frees its cached pages:
# replacing the data file costs Sorvik the same (and so would truncating it in place).
fresh=0 measure cp_over cp "$work/data" "$work/copy"
# cp (and cat) copy inside the kernel where they can (copy_file_range); dd shows the cost of
# taking the bytes through the process, as Sorvik must.
measure dd dd if="$work/data" of="$work/copy" bs=1M status=none
measure sorvik "$tool" "$work/data"
awk -v s="$sorvik_seconds" -v c="$cp_seconds" -v o="$cp_over_seconds" -v t="$dd_seconds" 'BEGIN {
  if (c > 0) printf "sorvik/cp time ratio:  %.2f (aim: at most 1.30)\n", s / c
  if (o > 0) printf "sorvik/cp over an existing copy:  %.2f\n", s / o
  if (t > 0) printf "sorvik/dd time ratio:  %.2f\n", s / t
}'
