# Shared by the bench/*.sh scripts (sourced): what AlternatingRuns.h does for the programs.
# A script appends one time per line to a file for each side, the sides alternating round by
# round, so line N of each file comes from round N.

# median FILE: the median of the numbers in FILE, one a line.
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# alternate_rounds ROUNDS RUN...: calls each RUN (a command or shell function) once per round,
# the order turning by one every round (round 1: A B C, round 2: B C A, ...), so that no side
# always runs first or after the same neighbour.
alternate_rounds() {
  local rounds=$1 i j index
  shift
  for ((i = 0; i < rounds; i++)); do
    for ((j = 0; j < $#; j++)); do
      index=$(( (i + j) % $# + 1 ))
      "${!index}"
    done
  done
}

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
