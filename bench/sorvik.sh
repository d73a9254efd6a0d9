#!/usr/bin/env bash
# Times Sorvik scrambling a file in place against the same replace-by-rename done by cp and mv
# (`sh -c 'cp data tmp && mv tmp data'`: read every byte, write it to a new file beside, rename
# it over the old one; Sorvik does that and XORs the bytes), the two run alternately in one
# run, and reports the median wall time of each, their ratio, the min, median and max of the
# ratio within each pair, the load average and each command's peak memory.
#
#   bench/sorvik.sh [build folder, default build] [size in MiB, default 512] [pairs, default 7]
#
# Not part of the tests. Aims: Sorvik at most 1.1 times the reference's median time, and a peak
# memory under 16 MiB whatever the file's size.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/support/pairs.sh
build=${1:-build}
size_mib=${2:-512}
pairs=${3:-7}
tool="$build/Sorvik/sorvik"
[ -x "$tool" ] || { echo "bench/sorvik.sh: $tool not found; build first (cmake --build $build)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench/sorvik.sh: /usr/bin/time not found (Debian package time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/sorvik-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
data="$work/data"
head -c $((size_mib * 1024 * 1024)) /dev/urandom > "$data"
sync
# Warm the page cache, so that neither command pays for the first read from disk.
cat "$data" > /dev/null

# run NAME COMMAND...: one timed run; appends "seconds KiB" to $work/NAME.
run() {
  local name=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@"
  cat "$work/time" >> "$work/$name"
}

: > "$work/sorvik"; : > "$work/reference"
reference=(sh -c 'cp "$1" "$1.tmp" && mv "$1.tmp" "$1"' sh "$data")
# One untimed round of each first; then the pairs, the order swapped every other pair.
"$tool" "$data"; "${reference[@]}"
for i in $(seq "$pairs"); do
  if [ $((i % 2)) = 1 ]; then
    run sorvik "$tool" "$data"; run reference "${reference[@]}"
  else
    run reference "${reference[@]}"; run sorvik "$tool" "$data"
  fi
done
[ "$(stat -c %s "$data")" = $((size_mib * 1024 * 1024)) ] || { echo "bench/sorvik.sh: the file changed size" >&2; exit 1; }

# column_median FILE COLUMN
column_median() {
  sort -g -k"$2","$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
peak() { sort -g -k2,2 "$1" | tail -n 1 | awk '{ print $2 }'; }

echo "file: $size_mib MiB, $pairs alternating pairs"
s=$(column_median "$work/sorvik" 1); r=$(column_median "$work/reference" 1)
printf '%-28s median %7.2f s  peak %8d KiB\n' "sorvik" "$s" "$(peak "$work/sorvik")"
printf '%-28s median %7.2f s  peak %8d KiB\n' "cp data tmp && mv tmp data" "$r" "$(peak "$work/reference")"
awk -v s="$s" -v r="$r" -v p="$(peak "$work/sorvik")" 'BEGIN {
  if (r > 0) printf "sorvik / reference, medians: %.2f (aim: at most 1.10)\n", s / r
  printf "sorvik peak memory: %.1f MiB (aim: under 16 MiB)\n", p / 1024
}'
awk '{ print $1 }' "$work/sorvik" > "$work/sorvik.seconds"
awk '{ print $1 }' "$work/reference" > "$work/reference.seconds"
pair_ratios "$work/sorvik.seconds" "$work/reference.seconds"
