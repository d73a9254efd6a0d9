# Shared by the bench/*.sh scripts (sourced): what AlternatingRuns.h does for the programs.
# A script appends one time per line to a file for each side, the sides alternating round by
# round, so line N of each file comes from round N.

# median FILE: the median of the numbers in FILE, one a line.
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# pair_ratios OURS REFERENCE [OFFSET]: prints the min, median and max of the ratio (ours -
# OFFSET) / reference within each round, and the load average. OFFSET is taken off each of
# ours (a wait that the reference does not do, in the files' unit).
pair_ratios() {
  local ratios
  ratios=$(mktemp)
  paste "$1" "$2" | awk -v off="${3:-0}" '$2 > 0 { printf "%.6f\n", ($1 - off) / $2 }' > "$ratios"
  sort -n "$ratios" | awk -v med="$(median "$ratios")" '{ v[NR] = $1 } END {
    if (NR) printf "  per-pair ratio: min %.3f, median %.3f, max %.3f (%d pairs)\n", v[1], med, v[NR], NR }'
  rm -f "$ratios"
  load_average
}

# load_average: the machine's load average over 1, 5 and 15 minutes.
load_average() { awk '{ printf "  load average: %s %s %s\n", $1, $2, $3 }' /proc/loadavg; }
