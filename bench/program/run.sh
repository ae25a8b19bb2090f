#!/usr/bin/env bash
# Builds the bench build (a release build with the test build's settings and automation compiled
# in, build/benchbuild; the shipped release stays without automation) and runs the program
# benchmark once: the program in its window under Xvfb beside the engine alone, curl, GNU tar,
# bsdtar and a bare WebKitGTK window. Prints a table of ratios; asserts nothing.
# Sizes, counts and rounds: see the VH_BENCH_* settings at the top of bench/program/bench.py.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
VH_TESTBUILD_PRESET=benchbuild \
  VH_TESTBUILD_TARGETS="varnholt-installer engine_bench bare_window loop_probe" \
  bash tests/e2e/build_testbuild.sh -DVH_BUILD_BENCH=ON >/dev/null
exec python3 bench/program/bench.py
