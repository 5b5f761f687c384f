#!/bin/sh
# Runs a Windows program of the build under Wine: wine-run.sh PREFIX PROGRAM
# [ARGUMENTS]. PREFIX is the build's own Wine prefix; the first run sets it
# up, once, however many tests start at the same time.
set -eu
prefix=$1
shift
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/.ready" ]; then
  mkdir -p "$prefix"
  flock "$prefix/.lock" sh -c '
    if [ ! -f "$WINEPREFIX/.ready" ]; then
      wineboot --init >/dev/null 2>&1 && wineserver --wait && touch "$WINEPREFIX/.ready"
    fi'
fi
# Wine's server and its system processes outlive a program by seconds. Started
# here apart from the program's output, they do not keep whoever reads that
# output (ctest) waiting; the server ends 20 seconds after the last program.
if wineserver --persistent=20 </dev/null >/dev/null 2>&1; then
  wine wineboot </dev/null >/dev/null 2>&1 || true
fi
exec wine "$@"
