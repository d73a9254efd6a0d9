#!/bin/sh
# make-wine-prefix.sh WINE WINESERVER PREFIX: creates the Wine prefix the tests run Sorvik.exe in,
# once. Bounded: a prefix that cannot be made in five minutes fails the fixture.
set -eu
wine=$1
wineserver=$2
export WINEPREFIX=$3
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# Written last: a prefix without it was cut short (a run stopped while making it) and is made anew.
done_mark="$WINEPREFIX/.sorvik-prefix-complete"
if [ -f "$done_mark" ]; then
  exit 0
fi
case "$WINEPREFIX" in
  */wineprefix) rm -rf "$WINEPREFIX" ;;
  *) echo "make-wine-prefix.sh: $WINEPREFIX is not a folder named wineprefix" >&2; exit 2 ;;
esac
mkdir -p "$WINEPREFIX"
timeout -k 10 300 "$wine" wineboot --init
# wineboot returns while its server still holds the new registry in memory; the prefix is
# complete once that server has ended and written it out.
timeout -k 10 60 "$wineserver" -w
touch "$done_mark"
