#!/bin/sh
# Runs a Windows program of the build under Wine: wine-run.sh PREFIX PROGRAM
# [ARGUMENTS]. PREFIX is the build's own Wine prefix; the first run sets it
# up, once, however many tests start at the same time.
set -u
prefix=$1
shift
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=${KELGIF_WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
# The new prefix's system folder holds some 500 MB of copies of Wine's own
# DLLs. Where they are on the same disk, hard links to Wine's files take their
# place, so that a build with tests run holds one copy; where a link cannot be
# made the copy stays.
link_system_dlls() {
  for dlls in /usr/lib/i386-linux-gnu/wine/i386-windows /usr/lib/wine/i386-windows; do
    [ -d "$dlls" ] || continue
    for copy in "$WINEPREFIX"/drive_c/windows/system32/*; do
      original=$dlls/${copy##*/}
      if [ -f "$original" ] && [ ! -L "$copy" ] && cmp -s "$original" "$copy"; then
        ln "$original" "$copy.link" 2>/dev/null && mv -f "$copy.link" "$copy"
      fi
    done
    return 0
  done
}
if [ ! -f "$prefix/.ready" ]; then
  mkdir -p "$prefix"
  (
    flock 9
    if [ ! -f "$prefix/.ready" ]; then
      wineboot --init >/dev/null 2>&1 9>&- && wineserver --wait 9>&- && link_system_dlls && touch "$prefix/.ready"
    fi
  ) 9>"$prefix/.lock" || exit 1
fi
# Wine's server and its system processes outlive a program by seconds. Started
# here apart from the program's output, they do not keep whoever reads that
# output (ctest) waiting; the server ends 20 seconds after the last program.
if wineserver --persistent=20 </dev/null >/dev/null 2>&1; then
  wine wineboot </dev/null >/dev/null 2>&1
fi
# A Windows program's own faults end it with an exception code. Death by a
# Unix signal is Wine's: now and then its loader crashes while a process
# exits, after the program is done. Such a run is made once more.
wine "$@"
status=$?
if [ "$status" -gt 128 ]; then
  echo "wine-run.sh: Wine died of signal $((status - 128)); running the program once more" >&2
  wine "$@"
  status=$?
fi
exit "$status"
