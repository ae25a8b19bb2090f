#!/usr/bin/env bash
# Builds the Windows core and runs its tests under wine: set-up (cached), the windows preset's
# build, then each test program once, split in shards that run side by side, one wine process per
# shard. Fixture servers, when a suite needs them, run on the Linux side on loopback: a wine
# process cannot read a Linux child's exit status. Output goes to files, never to a pipe that a
# lingering wine helper could keep open.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
jobs=${VH_BUILD_JOBS:-2}
shards=${VH_WINDOWS_SHARDS:-$jobs}

bash scripts/windows/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

export WINEPREFIX=${WINEPREFIX:-$root/build/wine}
logs="$root/build/windows/test-logs"
rm -rf "$logs"
mkdir -p "$logs"
# The server started for these tests ends with them.
trap '/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true' EXIT

programs=(build/windows/tests/unit_tests.exe)
failed=0
for program in "${programs[@]}"; do
  name=$(basename "$program" .exe)
  pids=()
  for ((shard = 0; shard < shards; shard++)); do
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
      scripts/windows/wine.sh "$program" --gtest_brief=1 </dev/null >"$logs/$name.$shard.log" 2>&1 &
    pids+=($!)
  done
  for ((shard = 0; shard < shards; shard++)); do
    if ! wait "${pids[$shard]}"; then
      failed=1
      echo "windows: $name shard $shard failed:"
      cat "$logs/$name.$shard.log"
    fi
  done
  count() { grep -h "^\[  $1 *\] [0-9]" "$logs/$name".*.log | awk '{ n += $4 } END { print n + 0 }'; }
  echo "windows: $name: $(count PASSED) passed, $(count SKIPPED) skipped (Linux-only), $shards shards"
done
exit "$failed"
