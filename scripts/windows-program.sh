#!/usr/bin/env bash
# cardbridge.exe end to end under wine64 (tests/com/ProgramTest.cpp): the
# Linux head-office simulator on a loopback port, the x86-64 program in a
# branch folder with its settings naming it and a SQLite branch database, then
# the test program, which registers, starts and calls cardbridge.exe as the
# terminals do. Wine's programs reach the host's loopback sockets and, through
# odbc32, the host's SQLite ODBC driver. Xvfb gives the program's windows
# a desktop.
#   scripts/windows-program.sh      (after scripts/windows.sh built build-win64/)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
linux=${CB_BUILD_DIR:-build}
win=build-win64

headoffice=$linux/tools/headoffice/headoffice
if [ ! -x "$headoffice" ]; then
  cmake -S . -B "$linux" -G Ninja >/dev/null
  cmake --build "$linux" --target headoffice >/dev/null
fi

work=$root/$win/program
rm -rf "$work"
mkdir -p "$work"
"$headoffice" 0 VuvUza "$work/cards.db" >"$work/headoffice.out" 2>&1 &
office=$!
trap 'kill "$office" 2>/dev/null; wait "$office" 2>/dev/null || true' EXIT
port=
for _ in $(seq 100); do
  port=$(sed -n 's|^serving http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$work/headoffice.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "windows-program: the head office did not start" >&2; exit 1; }

# The branch folder: the program, its layouts and settings; the database.
cp "$win/cardbridge/server/cardbridge.exe" "$win/cardbridge/server/pos_czk.adtg" \
   "$win/cardbridge/server/pos_hyk.adtg" "$work/"
printf '[VuvUza]\r\nHost=127.0.0.1\r\nWebName=VuvUza\r\nWebPort=%s\r\nTimerInterval=300000\r\n' \
  "$port" >"$work/VuvUza.ini"
sqlite3 "$work/branch.db" <<'SQL'
CREATE TABLE xt_xx (vd_sys_var_id VARCHAR(40), vd_sys_var_value VARCHAR(200));
INSERT INTO xt_xx VALUES ('g_branch_no', '001'), ('czk_mode', '2');
SQL

export WINEDEBUG=-all WINEPREFIX=${WINEPREFIX:-$root/$win/wine}
export CB_PROGRAM_DIR=$work CB_BRANCH_DB=$work/branch.db
start=$(date +%s%N)
# The program's window needs a desktop: a virtual X display.
xvfb-run -a -s '-screen 0 1024x768x24' \
  scripts/wine-run.sh "$win/tests/com/cardbridge_program_test.exe" --gtest_brief=1
echo "windows: cardbridge.exe end to end under Wine in $((($(date +%s%N) - start) / 1000000)) ms"
