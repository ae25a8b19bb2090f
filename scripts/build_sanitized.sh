#!/usr/bin/env bash
# Builds the suites that scripts/test.sh runs under a sanitizer: tsan (ThreadSanitizer) or asan
# (AddressSanitizer with UndefinedBehaviorSanitizer), in that preset's build tree.
#   scripts/build_sanitized.sh tsan|asan [jobs]    (jobs default: every core)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
case "${1:-}" in
  tsan | asan) preset=$1 ;;
  *) echo "usage: scripts/build_sanitized.sh tsan|asan [jobs]" >&2; exit 2 ;;
esac
jobs=${2:-$(nproc)}

cmake --preset "$preset" -DVH_BUILD_UI=OFF -DVH_BUILD_BENCH=OFF >/dev/null
cmake --build --preset "$preset" -j "$jobs" \
  --target unit_tests engine_integration_tests plugins_integration_tests
