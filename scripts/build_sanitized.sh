#!/usr/bin/env bash
# Builds the suites that scripts/test.sh runs under a sanitizer: tsan (ThreadSanitizer) or asan
# (AddressSanitizer with UndefinedBehaviorSanitizer), in that preset's build tree. The asan tree
# is a test build (tests/e2e/build_testbuild.sh: the local test hosts, automation, the page), so
# that the window suites and the end-to-end tests also drive the instrumented program.
#   scripts/build_sanitized.sh tsan|asan [jobs]    (jobs default: every core)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
case "${1:-}" in
  tsan | asan) preset=$1 ;;
  *) echo "usage: scripts/build_sanitized.sh tsan|asan [jobs]" >&2; exit 2 ;;
esac
jobs=${2:-$(nproc)}

suites=(unit_tests engine_integration_tests plugins_integration_tests)
if [ "$preset" = tsan ]; then
  cmake --preset tsan -DVH_BUILD_UI=OFF -DVH_BUILD_BENCH=OFF >/dev/null
  cmake --build --preset tsan -j "$jobs" --target "${suites[@]}"
else
  windows=(host_test_app native_dialogs_tests plugins_test_app program_test_app varnholt-installer)
  VH_TESTBUILD_PRESET=asan VH_TESTBUILD_TARGETS="${suites[*]} ${windows[*]}" VH_BUILD_JOBS="$jobs" \
    bash tests/e2e/build_testbuild.sh -DVH_BUILD_UI=ON -DVH_BUILD_BENCH=OFF
fi
