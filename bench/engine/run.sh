#!/usr/bin/env bash
# Builds the release engine benchmark and runs it once.
#   VH_BENCH_SIZE_MIB   size of the download and of the single-file archive (default 1024)
#   VH_BENCH_FILES      entries of the many-files archive (default 50000)
#   VH_BENCH_ROUNDS     rounds per contender; the best time is kept (default 3)
#   VH_BENCH_DIR        where data is generated (default /tmp/vh-engine-bench; removed after)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
# A release build of its own: the benchmark needs no page, and turning the page off in
# build/release would ship the placeholder page in the next release build.
cmake --preset release -B build/bench -DVH_BUILD_BENCH=ON -DVH_BUILD_UI=OFF >/dev/null
cmake --build build/bench -j4 --target engine_bench
exec ./build/bench/bench/engine/engine_bench
