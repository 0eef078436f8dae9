#!/usr/bin/env bash
# The load run: the head-office simulator, a SQLite branch database and the
# real cardbridge in test mode on a private session bus, then TERMINALS
# terminals (default 30) reading cards for SECONDS seconds (default 180).
# Prints calls per second, p50/p99 latency and errors (tools/loadrun), and
# cardbridge's resident memory at start, under load (highest and last) and
# after the terminals have left.
#
#   bench/load_run.sh [SECONDS] [TERMINALS]      (builds what it needs in build/)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-180}
terminals=${2:-30}
if [ -z "${CB_LOAD_RUN_INNER:-}" ]; then
  cmake -S . -B build -G Ninja >/dev/null
  cmake --build build -j 4 --target cardbridge cb_result_layouts headoffice loadrun >/dev/null
  CB_LOAD_RUN_INNER=1 exec dbus-run-session -- "$0" "$seconds" "$terminals" \
    2> >(grep -v "Failed to set fd limit" >&2)
fi

build=$PWD/build
work=$(mktemp -d /tmp/cardbridge-load.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$build/tools/headoffice/headoffice" 0 VuvUza "$work/headoffice.db" >"$work/headoffice.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q '^serving' "$work/headoffice.out" && break; sleep 0.05; done
port=$(sed -nE 's#^serving http://[^:]+:([0-9]+)/.*#\1#p' "$work/headoffice.out")

source "$(dirname "${BASH_SOURCE[0]}")/../scripts/branch.sh"
cb_make_branch "$work" "$build" "$port"

"$work/branch/cardbridge" /t >"$work/cardbridge.out" 2>&1 &
cardbridge=$!
pids+=($cardbridge)
for _ in $(seq 200); do
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner VaskServer.VuvUza 2>/dev/null | grep -q true && break
  sleep 0.05
done

rss() { awk '/^VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$cardbridge/status"; }
echo "cardbridge resident memory at start: $(rss) MB"
peak=0
(
  while kill -0 "$cardbridge" 2>/dev/null; do
    echo "$(rss)"
    sleep 2
  done
) >"$work/rss.log" &
sampler=$!
pids+=($sampler)

echo "load: $terminals terminals, $seconds s"
"$build/tools/loadrun/loadrun" --terminals "$terminals" --seconds "$seconds" || true
loaded=$(tail -n 1 "$work/rss.log")
peak=$(sort -n "$work/rss.log" | tail -n 1)
echo "cardbridge resident memory under load: highest $peak MB, at the end $loaded MB"
sleep 10
echo "cardbridge resident memory 10 s after the terminals left: $(rss) MB"
echo "log lines written: $(cat "$work/branch"/DaDivOvaErr*.log | wc -l)"
