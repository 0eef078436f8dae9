#!/usr/bin/env bash
# Runs the main job on embedded defaults: the head-office simulator, a SQLite
# branch database, cardbridge in test mode on a private session bus, a few
# terminal calls printed, and a scale exchange; then stops what it started.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
cb_install_deps
echo "building the demo's programs in build/ (the first run takes a few minutes)"
cmake -S . -B build -G Ninja >/dev/null
# Only what the demo runs: not the tests and benchmarks (./test.sh builds those).
cmake --build build -j "$(nproc)" --target cardbridge cb_result_layouts headoffice vuvuza \
  scalecomm scaledemo scalelink
echo
dbus-run-session -- scripts/demo.sh "$PWD/build" 2> >(grep -v "Failed to set fd limit" >&2)
