#!/usr/bin/env bash
# Installs what a fresh machine lacks, builds everything and runs every test suite, the
# Windows ones included.
#   ./test.sh            normal build in build/
#   CB_BUILD_DIR=dir CB_CMAKE_ARGS="-DCB_SANITIZE=ON" ./test.sh   another build
#   CB_SKIP_WINDOWS=1 ./test.sh   without the Windows part (which no Linux option changes)
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
cb_install_deps

build=${CB_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja ${CB_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)"
(cd "$build" && ctest --output-on-failure -j "$(nproc)" ${CB_CTEST_ARGS:-})

# The Windows deliverables: cross-built, checked with objdump, run under Wine.
[ -n "${CB_SKIP_WINDOWS:-}" ] || scripts/windows.sh
