#!/usr/bin/env bash
# Sets up the machine, checks the code's form (scripts/check.sh), builds, and runs every test: the
# whole suite (unit, integration, the page, and the real program end to end) in one build; the
# release program's check that it carries none of the test hosts; then the unit, engine and
# plug-in suites again under ThreadSanitizer and under AddressSanitizer with
# UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

bash scripts/setup.sh

# The code's form first: clang-format, clang-tidy and the page's ESLint and Prettier.
bash scripts/check.sh

# The release program, pointed at the maker's services, is built before the test build and
# brought up to date after it: each build tree packs its own page, so the test build's page never
# reaches it whatever was built in between.
cmake --preset release -DVH_BUILD_UI=ON >/dev/null
release_targets=(--target varnholt-installer release_checks)
cmake --build --preset release -j "$jobs" "${release_targets[@]}"

# The test build serves every suite: a debug build with WebDriver automation compiled in and the
# services pointed at the local test hosts (the suites read the settings they were built with).
VH_TESTBUILD_TARGETS=all VH_BUILD_JOBS="$jobs" bash tests/e2e/build_testbuild.sh
ctest --preset testbuild -j "$jobs"

cmake --build --preset release -j "$jobs" "${release_targets[@]}"
ctest --preset release

# Runs one GoogleTest binary as one shard per core (each test in exactly one shard) and fails if
# any shard failed; a failing shard's output is printed whole.
run_sharded() {
  local binary=$1 shard pids=() failed=0 logs
  logs=$(mktemp -d)
  for ((shard = 0; shard < jobs; shard++)); do
    GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard "$binary" --gtest_brief=1 \
      >"$logs/$shard.log" 2>&1 &
    pids+=($!)
  done
  for shard in "${!pids[@]}"; do
    if ! wait "${pids[$shard]}"; then
      failed=1
      echo "--- $binary, shard $shard of $jobs, failed:"
      cat "$logs/$shard.log"
    fi
  done
  rm -rf "$logs"
  echo "$binary: $([ $failed = 0 ] && echo passed || echo FAILED) in $jobs shards"
  return $failed
}

# The suites whose work runs on many threads, each starting its own loopback servers.
sanitized_suites=(tests/unit_tests tests/integration/engine/engine_integration_tests
  tests/integration/plugins/plugins_integration_tests)
for preset in tsan asan; do
  cmake --preset "$preset" -DVH_BUILD_UI=OFF -DVH_BUILD_BENCH=OFF >/dev/null
  cmake --build --preset "$preset" -j "$jobs" \
    --target unit_tests engine_integration_tests plugins_integration_tests
  for suite in "${sanitized_suites[@]}"; do
    run_sharded "build/$preset/$suite"
  done
done
