#!/bin/sh
# make-wine-prefix.sh WINE PREFIX: creates the Wine prefix the tests run Sorvik.exe in, once.
# Bounded: a prefix that cannot be made in five minutes fails the fixture.
set -eu
wine=$1
export WINEPREFIX=$2
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ -f "$WINEPREFIX/system.reg" ]; then
  exit 0
fi
mkdir -p "$WINEPREFIX"
timeout -k 10 300 "$wine" wineboot --init
