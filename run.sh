#!/usr/bin/env bash
# Runs the main job on embedded defaults.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
cb_install_deps
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
echo "cardbridge: nothing to run yet"
