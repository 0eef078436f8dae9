#!/usr/bin/env bash
# Runs a 64-bit Windows program that shows windows under Wine on a virtual X
# display of its own (Xvfb), in a Wine desktop of its own so that no earlier
# headless run's desktop is reused, with the Chinese system locale of the
# branches' machines (ANSI code page 936: Wine's find dialog passes its text
# through it). The desktop does not hand on the program's exit status, so a
# test program's status is read from its GoogleTest summary.
#   scripts/wine-gui-run.sh program.exe [arguments...]
# Without Xvfb the program is not run and the script says so (status 0).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v Xvfb >/dev/null; then
  echo "wine-gui-run: no Xvfb here; $1 not run"
  exit 0
fi
display=""
for n in $(seq 90 140); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 1 50); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  if [ -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
  kill "$xvfb" 2>/dev/null
done
[ -n "$display" ] || { echo "wine-gui-run: no display could be started" >&2; exit 1; }
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null' EXIT
export DISPLAY=$display
log=$(mktemp)
# A desktop named after the display: its own explorer process, on this display.
CB_WINE_LOCALE=zh_CN.UTF-8 "$here/wine-run.sh" explorer "/desktop=cbgui${display#:},1280x1024" "$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
if grep -q '^Running main()' "$log"; then
  status=1
  grep -q '^\[  PASSED  \]' "$log" && ! grep -q '^\[  FAILED  \]' "$log" && status=0
fi
rm -f "$log"
exit "$status"
