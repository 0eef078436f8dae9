#!/usr/bin/env bash
# The Windows part of the test command: cross-builds the core and its suites
# for x86-64 (build-win64/) and i686 (build-win32/) with mingw-w64, checks the
# i686 programs with objdump (this machine runs no 32-bit program), and runs
# the x86-64 suites under wine64. scalelink's own steps follow
# (scripts/windows-scalelink.sh).
#   scripts/windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${CB_JOBS:-$(nproc)}

# The suites that need no Windows process side (no console), and the COM
# server's, which start their own server processes.
suites=(common_test xmlcheck_test codec_test diffgram_writer_test gateway_slots_test console_test
        code_page_test http_contract_test system_adapters_test win32_adapters_test
        typelib_com_test com_variant_test com_server_test com_registration_test)
# The console's windows: a suite that needs a display (scripts/wine-gui-run.sh)
# and the program that shows them for screenshots (scripts/console-screenshots.sh).
gui_suites=(console_win32_test)
# The program, its client tool, and the end-to-end suite that runs them
# (scripts/windows-program.sh).
programs=(cardbridge vuvuza_win program_client cardbridge_program_test)
targets=(cb_platform_win32 cb_gateway cb_console_gateway "${suites[@]}" "${gui_suites[@]}"
         console_win32_host "${programs[@]}")

configure() {  # arch folder
  local toolchain=()
  [ -f "$2/CMakeCache.txt" ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-$1.cmake)
  cmake -S . -B "$2" -G Ninja "${toolchain[@]}" >/dev/null
}

build() {  # folder: no compiler or linker warning may pass
  local log
  log=$(cmake --build "$1" -j "$jobs" --target "${targets[@]}" 2>&1) || { echo "$log"; exit 1; }
  if grep -i 'warning' <<<"$log"; then
    echo "windows: warnings in the build in $1" >&2
    exit 1
  fi
}

# A Windows program may import system DLLs only: the C and C++ runtimes are
# linked in.
check_imports() {  # objdump program
  local dll bad=0
  while read -r dll; do
    case "${dll,,}" in
      kernel32.dll | user32.dll | advapi32.dll | winhttp.dll | ws2_32.dll | odbc32.dll | \
        msvcrt.dll | shell32.dll | ole32.dll | oleaut32.dll | gdi32.dll | crypt32.dll | \
        bcrypt.dll | comctl32.dll | comdlg32.dll | api-ms-win-*.dll) ;;
      *) echo "windows: $2 imports $dll" >&2; bad=1 ;;
    esac
  done < <("$1" -p "$2" | sed -n 's/^\s*DLL Name: //p')
  return $bad
}

echo "== Windows i686: build and static checks"
configure i686 build-win32
build build-win32
for s in "${suites[@]}" "${gui_suites[@]}" console_win32_host; do
  exe=$(find build-win32/tests -name "$s.exe" | head -n 1)
  i686-w64-mingw32-objdump -f "$exe" | grep -q 'file format pei-i386' ||
    { echo "windows: $exe is no i386 program" >&2; exit 1; }
  check_imports i686-w64-mingw32-objdump "$exe"
done
echo "i686: ${#suites[@]} programs, system DLLs only"
# A COM server carries its type library as TYPELIB resource 1.
host=$(find build-win32/tests -name com_server_host.exe | head -n 1)
i686-w64-mingw32-objdump -p "$host" | grep -A2 'name: .*TYPELIB' | grep -q 'Entry: ID: 0x000001,' ||
  { echo "windows: $host carries no TYPELIB resource 1" >&2; exit 1; }
echo "i686: com_server_host.exe carries TYPELIB 1"
# The shipped program: a GUI-subsystem program of system DLLs only, carrying
# its type library.
exe=build-win32/cardbridge/server/cardbridge.exe
i686-w64-mingw32-objdump -f "$exe" | grep -q 'file format pei-i386' ||
  { echo "windows: $exe is no i386 program" >&2; exit 1; }
headers=$(i686-w64-mingw32-objdump -p "$exe")
grep -Eq '^Subsystem\s+00000002' <<<"$headers" ||
  { echo "windows: $exe is no GUI program" >&2; exit 1; }
check_imports i686-w64-mingw32-objdump "$exe"
grep -A2 'name: .*TYPELIB' <<<"$headers" | grep -q 'Entry: ID: 0x000001,' ||
  { echo "windows: $exe carries no TYPELIB resource 1" >&2; exit 1; }
check_imports i686-w64-mingw32-objdump build-win32/tools/vuvuza_win/vuvuza.exe
echo "i686: cardbridge.exe is a GUI program of system DLLs with TYPELIB 1; vuvuza.exe system DLLs only"
# The console's program carries its dialogs (resource type 5), its menu (4) and
# its icon group (14) with the ids of ConsoleResources.h, and is a GUI program.
host=$(find build-win32/tests -name console_win32_host.exe | head -n 1)
resources=$(i686-w64-mingw32-objdump -p "$host" | sed -n '/Resource Directory/,$p')
for want in 'ID: 0x000005,' 'ID: 0x000064,' 'ID: 0x000065,' 'ID: 0x000066,' 'ID: 0x000004,' \
  'ID: 0x0000c8,' 'ID: 0x00000e,'; do
  grep -q "Entry: $want" <<<"$resources" ||
    { echo "windows: $host lacks the resource entry $want" >&2; exit 1; }
done
grep -q 'Subsystem.*(Windows GUI)' <<<"$(i686-w64-mingw32-objdump -p "$host")" ||
  { echo "windows: $host is no GUI program" >&2; exit 1; }
echo "i686: console_win32_host.exe carries the console's dialogs, menu and icon"

echo "== Windows x86-64: build and the suites under wine64"
configure x86_64 build-win64
build build-win64
for s in "${suites[@]}" "${gui_suites[@]}"; do
  check_imports x86_64-w64-mingw32-objdump "$(find build-win64/tests -name "$s.exe" | head -n 1)"
done

export WINEDEBUG=-all WINEPREFIX=$root/build-win64/wine
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "windows: making the Wine prefix"
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w
fi
# One wineserver for all the runs below; it ends by itself 10 s after the last.
# One still running for this prefix (an earlier step's) serves as well: a
# second start then ends at once with status 2.
wineserver -p10 </dev/null >/dev/null 2>&1 || true

start=$(date +%s%N)
pattern="^($(IFS='|'; echo "${suites[*]}")|win32_profile_gbk_test)\$"
(cd build-win64 && ctest --output-on-failure -j "$jobs" -R "$pattern" -V |
  grep -E '^[0-9]+: \[  (PASSED|FAILED)  \]|Test +#|tests passed|tests failed' || true) |
  tee build-win64/suites.log
grep -q '100% tests passed' build-win64/suites.log || { echo "windows: a suite failed" >&2; exit 1; }
echo "windows: x86-64 core suites under Wine in $((($(date +%s%N) - start) / 1000000)) ms"

# The console's windows, on a virtual display of their own.
start=$(date +%s%N)
gui_pattern="^($(IFS='|'; echo "${gui_suites[*]}"))\$"
(cd build-win64 && ctest --output-on-failure -R "$gui_pattern" -V |
  grep -E '^[0-9]+: \[  (PASSED|FAILED)  \]|^[0-9]+: .*Failure|Test +#|tests passed|tests failed' ||
  true) | tee build-win64/gui-suites.log
grep -q '100% tests passed' build-win64/gui-suites.log ||
  { echo "windows: a console window suite failed" >&2; exit 1; }
echo "windows: x86-64 console windows under Wine in $((($(date +%s%N) - start) / 1000000)) ms"

scripts/windows-program.sh

if [ -x scripts/windows-scalelink.sh ]; then
  scripts/windows-scalelink.sh
fi
