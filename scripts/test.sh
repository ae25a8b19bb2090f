#!/usr/bin/env bash
# Sets up the machine, checks the code's form (scripts/check.sh), builds, and runs every test: the
# whole suite (unit, integration, the page, and the real program end to end) in one build; the
# release program's check that it carries none of the test hosts; then the unit, engine and
# plug-in suites again under ThreadSanitizer and under AddressSanitizer with
# UndefinedBehaviorSanitizer, and under the latter the window suites and end-to-end tests too;
# last, every fuzz target for a short time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

bash scripts/setup.sh

# The suites start python3 hundreds of times (fixture servers, archive makers). Behind a version
# manager's shim, such as pyenv's chain of shell scripts, each start costs about a second of CPU:
# the suites get the interpreter the shim would pick, directly.
python=$(python3 -c 'import sys; print(sys.executable)')
if [ -n "$python" ] && [ "$(command -v python3)" != "$python" ]; then
  mkdir -p build/python-bin
  ln -sfn "$python" build/python-bin/python3
  export PATH="$root/build/python-bin:$PATH"
fi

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

# The sanitizer builds (below) need nothing from the suites, and the suites leave cores idle while
# they wait on servers, timeouts and the page. The builds run meanwhile in the idle scheduling
# class, so they only take CPU time no test wants; one after the other, so that no more compilers
# than cores hold memory; each in a session of its own, so that an early exit stops it. Their
# output goes to a log per build, shown if it fails.
declare -A sanitizer_builds
previous=
for preset in tsan asan; do
  setsid --wait chrt --idle 0 bash -c 'while [ -n "$1" ] && kill -0 "$1" 2>/dev/null; do sleep 1; done
    exec bash scripts/build_sanitized.sh "$2" "$3"' _ "$previous" "$preset" "$jobs" \
    >"build/$preset-build.log" 2>&1 &
  sanitizer_builds[$preset]=$!
  previous=$!
done
# The fuzz targets' build follows them in the same idle time; the targets run last (below).
setsid --wait chrt --idle 0 bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done
  exec bash scripts/fuzz.sh --build' _ "$previous" >build/fuzz-build.log 2>&1 &
sanitizer_builds[fuzz]=$!
stop_sanitizer_builds() {
  local pid
  for pid in "${sanitizer_builds[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
}
trap stop_sanitizer_builds EXIT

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
# Each preset's suites run as soon as its build is done; the other build goes on in idle time.
for preset in tsan asan; do
  if ! wait "${sanitizer_builds[$preset]}"; then
    cat "build/$preset-build.log"
    echo "the $preset build failed" >&2
    exit 1
  fi
  echo "$preset build: done, log in build/$preset-build.log"
  for suite in "${sanitized_suites[@]}"; do
    run_sharded "build/$preset/$suite"
  done
done
# The instrumented program in its real window. GTK, WebKitGTK and fontconfig are not instrumented
# and keep what they allocate until the process ends, so leaks are not looked for here (the suites
# above look for them); undefined behaviour stops the program as an address error does, but for
# what the suppressions file explains.
ASAN_OPTIONS=detect_leaks=0 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$root/tests/sanitizers/ubsan_window_suites.supp \
  ctest --preset asan -L display -j "$jobs"

# Every fuzz target for a short fixed time from its seeds, as a smoke run (scripts/fuzz.sh runs
# them for longer).
if ! wait "${sanitizer_builds[fuzz]}"; then
  cat build/fuzz-build.log
  echo "the fuzz build failed" >&2
  exit 1
fi
VH_FUZZ_JOBS=$jobs bash scripts/fuzz.sh 20
trap - EXIT
