#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: the whole suite (unit, integration, the page,
# and the real program end to end) in one build, then the unit tests again under
# ThreadSanitizer and under AddressSanitizer with UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

bash scripts/setup.sh

# The test build serves every suite: a debug build with WebDriver automation compiled in and the
# services pointed at the local test hosts (the suites read the settings they were built with).
VH_TESTBUILD_TARGETS=all VH_BUILD_JOBS="$jobs" bash tests/e2e/build_testbuild.sh
ctest --preset testbuild -j "$jobs"

for preset in tsan asan; do
  cmake --preset "$preset" -DVH_BUILD_UI=OFF -DVH_BUILD_BENCH=OFF >/dev/null
  cmake --build --preset "$preset" --target unit_tests
  "build/$preset/tests/unit_tests" --gtest_brief=1
done
