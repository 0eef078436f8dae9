#!/usr/bin/env bash
# The main job on embedded defaults, run inside a private D-Bus session bus:
# the head-office simulator, a SQLite branch database, cardbridge in test mode,
# a few terminal calls, then the scales' exchange. Called by run.sh.
set -euo pipefail
build=$1
work=$(mktemp -d /tmp/cardbridge-demo.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The head office, on a free loopback port.
"$build/tools/headoffice/headoffice" 0 VuvUza "$work/headoffice.db" >"$work/headoffice.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q '^serving' "$work/headoffice.out" && break; sleep 0.05; done
wsdl=$(sed -n 's/^serving //p' "$work/headoffice.out")
port=$(sed -E 's#http://[^:]+:([0-9]+)/.*#\1#' <<<"$wsdl")
echo "head office simulator: $wsdl"

source "$(dirname "${BASH_SOURCE[0]}")/branch.sh"
cb_make_branch "$work" "$build" "$port"

echo "cardbridge: starting in test mode (/t) in $work/branch"
QT_QPA_PLATFORM=offscreen "$work/branch/cardbridge" /t >"$work/cardbridge.out" 2>&1 &
pids+=($!)
for _ in $(seq 200); do
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner VaskServer.VuvUza 2>/dev/null | grep -q true && break
  sleep 0.05
done

call() {
  echo
  echo "\$ vuvuza $*"
  "$build/tools/vuvuza/vuvuza" "$@" || echo "(exit $?)"
}
call TestVuvUzaCn
call GetCardInfo 8800000000001234
call ChangePassWord 8800000000001234 123456 654321 0
call GetNewCardInfo 8800000000001234 654321
call GetVipInfo 6600000000000001
call WriteVipAcc 6600000000000001 001 7 5
call GetCardInfo 9999
echo
echo "cardbridge's log ($(ls "$work/branch"/DaDivOvaErr*.log | xargs -n1 basename)):"
iconv -f GBK -t UTF-8 "$work/branch"/DaDivOvaErr*.log | sed 's/^/  /'

echo
echo "scalelink: settings, one record and its description lines to a scale"
mkdir -p "$work/scale"
"$build/tools/scalecomm/scalecomm" "$work/scale" --delay 20 >"$work/scalecomm.out" 2>&1 &
pids+=($!)
sleep 0.2
"$build/tools/scaledemo/scaledemo" "$build/scalelink/libscalelink.so" "$work/scale"
