#!/usr/bin/env bash
# The "lsqlite3" and "pack" script modules against references doing the same work.
#
# SQLite: inserting 100,000 rows (an integer key, a text, a real) into a fresh database file in
# one transaction through one prepared statement, then reading them all back, as whole processes
# alternated round by round, each timed from start to exit:
# - ours: bench/lua_modules/sqlite_rows.lua in a Lua state with the engine's modules
#   (bind_values, step, reset; nrows);
# - Python's sqlite3 module running the same statements one execute at a time
#   (bench/lua_modules/sqlite_rows.py); aim: ours at most 0.5 of its time;
# - a C program making the same SQLite calls with no script (bench/lua_modules/SqliteReference.c),
#   the floor; aim: ours at most 1.5 of its time.
# All three use Debian's libsqlite3.
#
# pack: string.pack/unpack of a million records against a plain Lua loop of string.char/byte
# doing the same bytes, alternated inside one process (bench/lua_modules/pack_records.lua);
# aim: below the loop.
#
#   bench/lua_modules.sh [build folder, default build] [rounds, default 9]
#
# Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/support/pairs.sh
build=${1:-build}
rounds=${2:-9}
runner="$build/bench/lua_modules/bench_lua_script"
reference="$build/bench/lua_modules/bench_sqlite_reference"
for exe in "$runner" "$reference"; do
  [ -x "$exe" ] || { echo "bench/lua_modules.sh: $exe not found; build first" >&2; exit 1; }
done
python=/usr/bin/python3
[ -x "$python" ] || { echo "bench/lua_modules.sh: $python not found" >&2; exit 1; }

# The database files go to memory-backed /dev/shm when there is one, so that the disk's flushes
# (the same for all three) do not hide the work the three do differently.
base=${TMPDIR:-/tmp}
if [ -d /dev/shm ] && [ -w /dev/shm ]; then base=/dev/shm; fi
work=$(mktemp -d "$base/lua-modules-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# timed NAME COMMAND...: one run on a fresh database file; appends its wall time in ns to $work/NAME.
timed() {
  local name=$1; shift
  rm -f "$work/db" "$work/db-journal"
  local start end
  start=$(date +%s%N)
  "$@" "$work/db" > "$work/out" 2>&1 || { cat "$work/out" >&2; echo "bench/lua_modules.sh: $name failed" >&2; exit 1; }
  end=$(date +%s%N)
  grep -q "^rows 100000 " "$work/out" || { cat "$work/out" >&2; echo "bench/lua_modules.sh: $name read no rows" >&2; exit 1; }
  echo $((end - start)) >> "$work/$name"
}

run_lua() { timed lua "$runner" bench/lua_modules/sqlite_rows.lua; }
run_python() { timed python "$python" bench/lua_modules/sqlite_rows.py; }
run_c() { timed c "$reference"; }

# One untimed run of each, then the rounds, the order turning every round.
run_lua; run_python; run_c
rm -f "$work/lua" "$work/python" "$work/c"
alternate_rounds "$rounds" run_lua run_python run_c

l=$(median "$work/lua"); p=$(median "$work/python"); c=$(median "$work/c")
awk -v l="$l" -v p="$p" -v c="$c" -v n="$rounds" 'BEGIN {
  printf "100,000 rows inserted and read back, whole processes, medians of %d rounds\n", n
  printf "  lsqlite3 (Lua script)                %8.1f ms\n", l / 1e6
  printf "  Python sqlite3 module (reference)    %8.1f ms\n", p / 1e6
  printf "  C, same SQLite calls (floor)         %8.1f ms\n", c / 1e6
  printf "lsqlite3 / Python: %.2f (aim: at most 0.50)\n", l / p
  printf "lsqlite3 / C:      %.2f (aim: at most 1.50)\n", l / c
}'
echo "lsqlite3 / Python, round by round:"
pair_ratios "$work/lua" "$work/python"
echo "lsqlite3 / C, round by round:"
pair_ratios "$work/lua" "$work/c"
echo
"$runner" bench/lua_modules/pack_records.lua "$rounds"
