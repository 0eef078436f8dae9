#!/usr/bin/env bash
# Runs a 64-bit Windows program under Wine: the test runner of the Windows
# build (CMAKE_CROSSCOMPILING_EMULATOR, so ctest runs the suites through it).
#   scripts/wine-run.sh program.exe [arguments...]
# WINEPREFIX defaults to ~/.cache/cardbridge/wine64, made on first use.
# CB_WINE_LOCALE (e.g. zh_CN.UTF-8) is the locale of the Windows program only:
# Wine takes its system locale from it, the machine may have no such locale. Wine
# now and then refuses a process start (error 1359): a failed run that never
# reached the test program is tried again. The output goes through a file:
# Wine's background processes inherit it and would hold a pipe open until the
# wineserver ends.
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
      wineboot -i </dev/null >/dev/null 2>&1
      wineserver -w
    fi
  ) 9>"$WINEPREFIX.lock"
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
rc=0
for attempt in 1 2 3; do
  rc=0
  env ${CB_WINE_LOCALE:+LC_ALL=$CB_WINE_LOCALE LANG=$CB_WINE_LOCALE} "$wine" "$@" </dev/null >"$log" 2>&1 ||
    rc=$?
  cat "$log"
  if [ "$rc" -eq 0 ] || grep -q '^\[==========\]\|^Running main()' "$log"; then exit "$rc"; fi
  echo "wine-run: $1 did not start (exit $rc), attempt $attempt" >&2
done
exit "$rc"
