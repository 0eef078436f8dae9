#!/usr/bin/env bash
# Runs the main job on embedded defaults: the head-office simulator, a SQLite
# branch database, cardbridge in test mode on a private session bus, a few
# terminal calls printed, and a scale exchange; then stops what it started.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
cb_install_deps
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
dbus-run-session -- scripts/demo.sh "$PWD/build" 2> >(grep -v "Failed to set fd limit" >&2)
