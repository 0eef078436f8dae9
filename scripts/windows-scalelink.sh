#!/usr/bin/env bash
# The Windows part of scalelink: cross-builds scalelink.dll for i686 and x86-64, checks both
# with objdump (export table, ordinals, ret sizes on i686, imports, the C caller's imports)
# and runs the x86-64 suites under wine64 against the communication program's stand-in.
#   scripts/windows-scalelink.sh        build folders build-win32/ and build-win64/
# The Wine prefix is made once and kept in build-win64/wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${CB_JOBS:-$(nproc)}

for target in i686:build-win32 x86_64:build-win64; do
  arch=${target%%:*} dir=${target#*:}
  toolchain=()
  [ -f "$dir/CMakeCache.txt" ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-$arch.cmake)
  cmake -S . -B "$dir" -G Ninja "${toolchain[@]}" >/dev/null
  # The scalelink targets: no linker warning may pass.
  log=$(cmake --build "$dir" -j "$jobs" --target scalelink scalelink_caller scalelink_test \
    scalelink_dlopen_test scalecomm 2>&1) || { echo "$log"; exit 1; }
  if grep -i 'warning' <<<"$log"; then
    echo "windows-scalelink: warnings in the $arch build" >&2
    exit 1
  fi
  (cd "$dir" && ctest --output-on-failure -R '^scalelink_dll_static$')
done

export WINEDEBUG=-all WINEPREFIX=$root/build-win64/wine
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "windows-scalelink: making the Wine prefix"
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w
fi
# One wineserver for all the runs below; it ends by itself 10 s after the last.
# One still running for this prefix (an earlier step's) serves as well: a
# second start then ends at once with status 2.
wineserver -p10 </dev/null >/dev/null 2>&1 || true

# Runs a Windows program under Wine. Wine sometimes refuses to start a process (error
# 1359): a failed run that never reached the test program's first line is tried again.
# The output goes through a file: Wine's own background processes inherit the program's
# output and would hold a pipe open until the wineserver ends.
run_wine() {
  local attempt rc log=$root/build-win64/wine-run.log
  for attempt in 1 2 3; do
    rc=0
    wine "$@" >"$log" 2>&1 || rc=$?
    cat "$log"
    if [ $rc -eq 0 ] || grep -q '^\[==========\]' "$log"; then return $rc; fi
    echo "windows-scalelink: $1 did not start (exit $rc), attempt $attempt" >&2
  done
  return $rc
}

cd build-win64/tests/scalelink
start=$(date +%s%N)
run_wine scalelink_caller.exe
run_wine scalelink_test.exe --gtest_brief=1
run_wine scalelink_dlopen_test.exe --gtest_brief=1

# Two Windows programs on one folder: the C caller, through the import library, against the
# communication program's stand-in.
exchange=$root/build-win64/exchange
rm -rf "$exchange" && mkdir -p "$exchange"
windir="Z:${exchange//\//\\}\\"
wine ../../tools/scalecomm/scalecomm.exe "$windir" --delay 0 >"$exchange.log" 2>&1 &
comm=$!
for _ in $(seq 300); do
  grep -q 'watching' "$exchange.log" && break
  kill -0 $comm 2>/dev/null || { cat "$exchange.log"; echo "windows-scalelink: scalecomm ended" >&2; exit 1; }
  sleep 0.1
done
rc=0
run_wine scalelink_caller.exe "$windir" || rc=$?
kill $comm 2>/dev/null || true
wait $comm 2>/dev/null || true
cat "$exchange.log"
[ $rc -eq 0 ] || { echo "windows-scalelink: the caller failed" >&2; exit 1; }
echo "windows-scalelink: x86-64 suites under Wine in $((($(date +%s%N) - start) / 1000000)) ms"
