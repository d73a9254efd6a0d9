#!/bin/sh
# Runs a test program under valgrind's memcheck. Fails when the program fails, or when an error
# report names SQLite or the lsqlite3 module: faults inside the system's SQLite are invisible to
# the sanitizer build. Reports about other libraries are printed, not counted.
# Usage: valgrind_check.sh VALGRIND PROGRAM [ARGUMENT...]
set -u
valgrind=$1
shift
if ! command -v "$valgrind" >/dev/null 2>&1; then
    echo "valgrind_check: valgrind is not installed (scripts/setup installs it)"
    exit 1
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$valgrind" --tool=memcheck --error-exitcode=0 --num-callers=40 --log-file="$log" "$@"
status=$?
# An error report is a block of lines between empty "==PID== " lines; count the blocks with a
# stack frame in SQLite or the module.
named=$(awk '
    /^==[0-9]+== *$/ { if (block ~ /(at|by) 0x[0-9A-F]+: .*sqlite3/) n++; block = ""; next }
    { block = block "\n" $0 }
    END { if (block ~ /(at|by) 0x[0-9A-F]+: .*sqlite3/) n++; print n + 0 }' "$log")
if [ "$named" -ne 0 ] || [ "$status" -ne 0 ]; then
    cat "$log"
    echo "valgrind_check: program status $status, $named error report(s) naming SQLite or lsqlite3"
    exit 1
fi
grep -E "ERROR SUMMARY" "$log"
exit 0
