#!/usr/bin/env bash
# Screenshots of the console's Win32 windows under Xvfb and wine64: the tray
# menu, the settings dialog, the log viewer with a Chinese GBK log and the
# find dialog, and the folder picker. Needs the x86-64 Windows build
# (build-win64, scripts/windows.sh) and ImageMagick's import.
#   scripts/console-screenshots.sh [output folder]   (default build-win64/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${1:-$root/build-win64/screenshots}
host=$(find build-win64/tests -name console_win32_host.exe | head -n 1)
[ -n "$host" ] || { echo "screenshots: build console_win32_host first" >&2; exit 1; }
mkdir -p "$out"
export WINEDEBUG=-all WINEPREFIX=${WINEPREFIX:-$root/build-win64/wine}
# The Chinese system locale of the branches' machines, for Wine only (the
# machine itself may have no such locale).
wine=(env LC_ALL=zh_CN.UTF-8 LANG=zh_CN.UTF-8 /usr/lib/wine/wine64)
[ -x "${wine[3]}" ] || wine=(env LC_ALL=zh_CN.UTF-8 LANG=zh_CN.UTF-8 wine)

n=77
while [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
export DISPLAY=:$n

# The console asks for "宋体"; here the CJK font of the machine stands in.
for face in 宋体 SimSun; do
  "${wine[@]}" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d "WenQuanYi Micro Hei" /f \
    >/dev/null 2>&1
done

# A program folder with two months of logs in GBK, as the log writes them.
app=$WINEPREFIX/drive_c/cbshots/app
rm -rf "$WINEPREFIX/drive_c/cbshots"
mkdir -p "$app/ErrorLog"
printf '时间:2026-12-13 10:00:00 描述:读卡成功 卡号:8800123456 余额:125.50\r\n时间:2026-12-13 10:00:07 描述:读卡失败 卡号:8800999999 错误:卡号不存在\r\n时间:2026-12-13 10:01:30 描述:WSDLInit 域名：ho.example IP：10.1.2.3\r\n时间:2026-12-13 10:02:00 描述:积分扣减成功 会员:V0012 扣减:200\r\n' |
  iconv -f UTF-8 -t GBK >"$app/ErrorLog/DaDivOvaErr202612.log"
printf '时间:2026-11-30 23:59:00 描述:服务启动\r\n' | iconv -f UTF-8 -t GBK >"$app/DaDivOvaErr202611.log"
printf '[VuvUza]\r\nHost=ho.example\r\nWebName=VidadArivArovare\r\nWebPort=80\r\n' >"$app/VuvUza.ini"
mkdir -p "$WINEPREFIX/drive_c/cbshots/VDPos/Logs"

# Runs the host in a virtual desktop of 1024x768 and takes the screen after
# `wait` seconds; the host ends by itself after `timeout` seconds.
shot() {  # name wait timeout host-arguments...
  local name=$1 wait=$2 timeout=$3
  shift 3
  "${wine[@]}" explorer /desktop=cbshots,1024x768 "$host" "$@" --timeout "$timeout" >/dev/null 2>&1 &
  local pid=$!
  sleep "$wait"
  import -window root "$out/$name.png"
  wait "$pid" || true
  echo "screenshots: $out/$name.png"
}

"${wine[@]}" wineboot >/dev/null 2>&1 || true
# The tray: a right click on the icon opens its menu at the mouse.
xdotool mousemove 900 740 >/dev/null 2>&1 || true
shot tray-menu 5 7 tray --menu
shot settings 4 5 settings 'C:\cbshots\app\'
shot log-viewer-find 5 6 viewer 'C:\cbshots\app\' --demo
shot folder-picker 5 6 picker --select 'C:\cbshots\VDPos\Logs'
