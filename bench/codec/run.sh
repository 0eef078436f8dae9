#!/usr/bin/env bash
# Runs the codec benchmark pinned to one CPU under the three memory settings:
# glibc's defaults, the program's own settings, and glibc's tunables keeping
# freed memory.   bench/codec/run.sh [build folder] [cpu] [extra benchmark flags]
set -euo pipefail
build=${1:-build}
cpu=${2:-2}
shift $(($# > 2 ? 2 : $#))
bench=$build/bench/codec/codec_bench
flags=(--benchmark_min_time=2 --benchmark_counters_tabular=true "$@")
echo "== glibc default settings"
env -u GLIBC_TUNABLES -u CB_BENCH_MEMORY taskset -c "$cpu" "$bench" "${flags[@]}"
echo "== program settings (KeepFreedMemory)"
env -u GLIBC_TUNABLES CB_BENCH_MEMORY=program taskset -c "$cpu" "$bench" "${flags[@]}"
echo "== GLIBC_TUNABLES keeping freed memory"
env -u CB_BENCH_MEMORY GLIBC_TUNABLES=glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=4294967295 \
  taskset -c "$cpu" "$bench" "${flags[@]}"
