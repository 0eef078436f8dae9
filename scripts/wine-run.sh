#!/usr/bin/env bash
# Runs a 64-bit Windows program under Wine: the test runner of the Windows
# build (CMAKE_CROSSCOMPILING_EMULATOR) and of scripts/windows.sh.
#   scripts/wine-run.sh program.exe [arguments...]
# WINEPREFIX defaults to ~/.cache/cardbridge/wine64, made on first use. Wine
# now and then refuses a process start (error 1359); such a start is retried.
set -uo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
export WINEPREFIX=${WINEPREFIX:-$HOME/.cache/cardbridge/wine64}
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=wine

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i >/dev/null 2>&1
      wineserver -w
    fi
  ) 9>"$WINEPREFIX.lock"
fi

err=$(mktemp)
trap 'rm -f "$err"' EXIT
for attempt in 1 2 3; do
  "$wine" "$@" 2>"$err"
  rc=$?
  if [ "$rc" -ne 0 ] && grep -q '1359' "$err" && [ "$attempt" -lt 3 ]; then
    echo "wine-run: process start refused (1359), retrying" >&2
    continue
  fi
  cat "$err" >&2
  exit "$rc"
done
