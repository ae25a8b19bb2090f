#!/usr/bin/env bash
# Checks the code's form: clang-format over every C++ file, no relative includes under src/,
# clang-tidy (.clang-tidy) over src/, and ESLint and Prettier over the page (ui/). Runs every check
# and fails if any failed.
#   scripts/check.sh          check only
#   scripts/check.sh --fix    let clang-format, ESLint and Prettier rewrite what they can, then check
# clang-tidy reads the compile commands of a build tree of its own (build/check), configured here.
# VH_BUILD_JOBS bounds the parallel runs (default: every core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

fix=0
case "${1:-}" in
  "") ;;
  --fix) fix=1 ;;
  *) echo "usage: scripts/check.sh [--fix]" >&2; exit 2 ;;
esac
jobs=${VH_BUILD_JOBS:-$(nproc)}
failed=()

mapfile -t cpp_files < <(git ls-files -- 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' \
  'bench/*.cpp' 'bench/*.hpp' 'tools/*.cpp' 'tools/*.hpp')

echo "check: clang-format (${#cpp_files[@]} files)"
if [ "$fix" = 1 ]; then
  printf '%s\0' "${cpp_files[@]}" | xargs -0 -P "$jobs" -n 16 clang-format -i
fi
if ! printf '%s\0' "${cpp_files[@]}" | xargs -0 -P "$jobs" -n 16 clang-format --dry-run -Werror; then
  failed+=(clang-format)
fi

echo "check: no relative includes under src/"
# An include through ".." would step past the layers' include roots (src/CMakeLists.txt).
if git grep -nE '#[[:space:]]*include[[:space:]]*[<"]([^">]*/)?\.\./' -- 'src/'; then
  failed+=(relative-includes)
fi

echo "check: clang-tidy over src/"
# Configuring is enough: no file under src/ includes a header made at build time.
cmake --preset debug -B build/check -DVH_BUILD_UI=OFF -DVH_BUILD_BENCH=OFF -DBUILD_TESTING=OFF \
  >/dev/null
# g++'s warning options that clang does not know are not the code's fault.
tidy_args=(-p build/check -quiet -extra-arg=-Wno-unknown-warning-option)
if command -v run-clang-tidy >/dev/null; then
  if ! run-clang-tidy "${tidy_args[@]}" -j "$jobs" "^$root/src/" >build/check/clang-tidy.log 2>&1; then
    failed+=(clang-tidy)
  fi
else
  mapfile -t tidy_files < <(git ls-files -- 'src/*.cpp')
  if ! printf '%s\0' "${tidy_files[@]}" | xargs -0 -P "$jobs" -n 4 clang-tidy "${tidy_args[@]}" \
    >build/check/clang-tidy.log 2>&1; then
    failed+=(clang-tidy)
  fi
fi
# Only the findings, without colours: the tool's own progress lines would hide them.
sed 's/\x1b\[[0-9;]*m//g' build/check/clang-tidy.log | grep -E -A3 'warning:|error:' || true

echo "check: ESLint and Prettier over ui/"
bash scripts/setup.d/ui.sh
if [ "$fix" = 1 ]; then
  (cd ui && npx --no-install eslint --fix . >/dev/null || true)
  (cd ui && npm run --silent format >/dev/null)
fi
(cd ui && npm run --silent lint) || failed+=(eslint)
(cd ui && npm run --silent format:check) || failed+=(prettier)

if [ ${#failed[@]} -gt 0 ]; then
  echo "check: failed: ${failed[*]}" >&2
  exit 1
fi
echo "check: all passed"
