#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: the debug build's whole suite, then the unit
# tests again under ThreadSanitizer and under AddressSanitizer with UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

bash scripts/setup.sh

bash scripts/build.sh debug
ctest --preset debug -j "$jobs"

for preset in tsan asan; do
  cmake --preset "$preset" -DVH_BUILD_UI=OFF -DVH_BUILD_BENCH=OFF >/dev/null
  cmake --build --preset "$preset" --target unit_tests
  "build/$preset/tests/unit_tests" --gtest_brief=1
done

# The real program under Xvfb, driven through WebDriver against the local services.
bash tests/e2e/build_testbuild.sh
ctest --preset testbuild -L e2e -j "$jobs"
