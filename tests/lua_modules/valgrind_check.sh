#!/bin/sh
# Runs a test program under valgrind's memcheck. Fails when the program fails, or when an error
# report has a stack frame that VALGRIND_CHECK_NAMES matches (an extended regular expression;
# by default SQLite and the lsqlite3 module): faults inside the system's libraries (SQLite,
# LuaJIT, tolua++) are invisible to the sanitizer build. Reports about other libraries are
# printed, not counted.
# Usage: [VALGRIND_CHECK_NAMES=REGEX] valgrind_check.sh VALGRIND PROGRAM [ARGUMENT...]
set -u
valgrind=$1
shift
names=${VALGRIND_CHECK_NAMES:-sqlite3}
if ! command -v "$valgrind" >/dev/null 2>&1; then
    echo "valgrind_check: valgrind is not installed (scripts/setup installs it)"
    exit 1
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$valgrind" --tool=memcheck --error-exitcode=0 --num-callers=40 --log-file="$log" "$@"
status=$?
# An error report is a block of lines between empty "==PID== " lines; count the blocks with a
# stack frame the names match.
named=$(awk -v frame="(at|by) 0x[0-9A-F]+: .*($names)" '
    /^==[0-9]+== *$/ { if (block ~ frame) n++; block = ""; next }
    { block = block "\n" $0 }
    END { if (block ~ frame) n++; print n + 0 }' "$log")
if [ "$named" -ne 0 ] || [ "$status" -ne 0 ]; then
    cat "$log"
    echo "valgrind_check: program status $status, $named error report(s) naming $names"
    exit 1
fi
grep -E "ERROR SUMMARY" "$log"
exit 0
