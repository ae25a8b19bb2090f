#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh debug
ctest --preset debug -j "$(nproc)"
# The real program under Xvfb, driven through WebDriver against the local services.
bash tests/e2e/build_testbuild.sh
ctest --preset testbuild -L e2e -j "$(nproc)"
