#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz: clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a fixed time, starting from its seeds.
#   scripts/fuzz.sh [seconds-per-target] [target...]    (default: 600 seconds, every target)
#   scripts/fuzz.sh --build                              (builds every target, runs none)
# Targets are named after their reader: tar_reader, zip_unpack, config_json, ipc_message,
# update_manifest, minisign, base64, url. VH_FUZZ_JOBS targets run at once (default: 1), each on
# one core; VH_BUILD_JOBS bounds the build (default: every core).
#
# The seeds in tests/fixtures/fuzz/<target>/ are read, never written: what a run finds goes to
# build/fuzz/corpus/<target>/, kept for the next run, and a crashing input to
# build/fuzz/crashes/<target>/, named in the failure. Each run's output is in
# build/fuzz/logs/<target>.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if [ "${1:-}" = --build ]; then
  cmake --preset fuzz >/dev/null
  exec cmake --build --preset fuzz -j "${VH_BUILD_JOBS:-$(nproc)}"
fi

seconds=${1:-600}
shift || true
case "$seconds" in
  '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [seconds-per-target] [target...]" >&2; exit 2 ;;
esac
mapfile -t all_targets < <(find tests/fuzz -maxdepth 1 -name '*.cpp' -printf '%f\n' | sed 's/\.cpp$//' | sort)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for target in "${targets[@]}"; do
  if [ ! -f "tests/fuzz/$target.cpp" ]; then
    echo "fuzz: no target $target (targets: ${all_targets[*]})" >&2
    exit 2
  fi
done
jobs=${VH_FUZZ_JOBS:-1}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${VH_BUILD_JOBS:-$(nproc)}" \
  --target "${targets[@]/#/fuzz_}"

out=build/fuzz
mkdir -p "$out/logs"
# The unpacking targets make and remove folders for every input: in memory (/dev/shm) they run
# about ten times faster than on a disk. Their sandboxes go into a folder of this run's own,
# removed at the end with whatever a crash left.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  TMPDIR=$(mktemp -d /dev/shm/vh-fuzz-XXXXXX)
else
  mkdir -p "$out/tmp"
  TMPDIR=$(mktemp -d "$root/$out/tmp/run-XXXXXX")
fi
export TMPDIR
trap 'chmod -R u+rwx "$TMPDIR" 2>/dev/null; rm -rf "$TMPDIR"' EXIT
export UBSAN_OPTIONS=print_stacktrace=1

# Runs one target; its last lines are shown when it fails, and a mark is left for the summary.
run_target() {
  local target=$1 log="$out/logs/$1.log"
  mkdir -p "$out/corpus/$target" "$out/crashes/$target"
  rm -f "$out/logs/$target.failed"
  if "$out/tests/fuzz/fuzz_$target" "$out/corpus/$target" "tests/fixtures/fuzz/$target" \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/crashes/$target/" >"$log" 2>&1; then
    echo "fuzz: $target passed: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" |
      grep -o '[0-9]*$') inputs in ${seconds} s"
  else
    echo "fuzz: $target FAILED (log: $log)"
    tail -n 40 "$log"
    touch "$out/logs/$target.failed"
  fi
}

for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$target" &
done
wait
for target in "${targets[@]}"; do
  [ ! -e "$out/logs/$target.failed" ] || exit 1
done
