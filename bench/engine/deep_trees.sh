#!/usr/bin/env bash
# Extraction of deep trees against GNU tar: a tree 8 folders deep with many branches, one chain
# 1000 folders deep with files on every level, and 20,000 files whose paths are 1,240 characters
# long (GNU long-name headers, as GNU tar writes them). Prints the best time of each and the ratio.
#   VH_BENCH_ROUNDS   rounds per contender; the best time is kept (default 3)
#   VH_BENCH_DIR      where data is generated (default /tmp/vh-deep-bench; removed after)
#   VH_BENCH_BINARY   an engine_bench already built (default: build the release one)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
rounds=${VH_BENCH_ROUNDS:-3}
dir=${VH_BENCH_DIR:-/tmp/vh-deep-bench}
bench=${VH_BENCH_BINARY:-}
if [ -z "$bench" ]; then
  cd "$root"
  cmake --preset release -DVH_BUILD_BENCH=ON -DVH_BUILD_UI=OFF >/dev/null
  cmake --build --preset release -j3 --target engine_bench >/dev/null
  bench=$root/build/release/bench/engine/engine_bench
fi
rm -rf "$dir" && mkdir -p "$dir"
trap 'rm -rf "$dir"' EXIT

python3 - "$dir" <<'PY'
import io, itertools, sys, tarfile
out = sys.argv[1]
def write(name, entries, form=tarfile.PAX_FORMAT):
    with tarfile.open(f"{out}/{name}.tar", "w", format=form) as tar:
        for path, data in entries:
            info = tarfile.TarInfo(path)
            if data is None:
                info.type = tarfile.DIRTYPE; info.mode = 0o755
                tar.addfile(info)
            else:
                info.size = len(data); info.mode = 0o644
                tar.addfile(info, io.BytesIO(data))
def depth8():
    # 3 branches per level, 8 levels: 6,561 leaf folders of 3 files each.
    for branch in itertools.product("abc", repeat=8):
        folder = "/".join("d" + c for c in branch)
        for f in range(3):
            yield f"{folder}/f{f}.dat", b"x" * 512
def depth1000():
    path = ""
    for level in range(1000):
        path += ("/" if path else "") + f"l{level % 10}"
        yield path, None
        for f in range(2):
            yield f"{path}/f{f}.dat", b"x" * 512
def long_names():
    # 20 folders of 1,000 files; 5 levels of 200-character names, then a 228-character file name.
    for f in range(20):
        folder = "./" + "/".join(("%02d" % f) + chr(ord("a") + k) * 198 for k in range(5))
        for i in range(f * 1000, (f + 1) * 1000):
            yield f"{folder}/" + ("%07d" % i).ljust(1240 - len(folder) - 1, "n"), b"%d\n" % i
write("depth8", depth8())
write("depth1000", depth1000())
write("long1240", long_names(), tarfile.GNU_FORMAT)
PY
for name in depth8 depth1000 long1240; do zstd -q -3 --rm "$dir/$name.tar"; done

best() {  # best wall time in seconds of "$@" over the rounds, each into a fresh folder
  local best_time=""
  for _ in $(seq "$rounds"); do
    rm -rf "$dir/out" "$dir/work.tar.zst" && mkdir -p "$dir/out" && cp "$1" "$dir/work.tar.zst" && sync
    local start end
    start=$(date +%s.%N)
    "${@:2}" >/dev/null
    end=$(date +%s.%N)
    best_time=$(python3 -c "t=$end-$start; b='$best_time'; print(min(t, float(b)) if b else t)")
  done
  echo "$best_time"
}
for name in depth8 depth1000 long1240; do
  archive=$dir/$name.tar.zst
  ours=$(best "$archive" "$bench" extract "$dir/work.tar.zst" "$dir/out")
  gnu=$(best "$archive" sh -c "tar -I zstd -xf '$dir/work.tar.zst' -C '$dir/out' && rm '$dir/work.tar.zst'")
  python3 -c "print('extract %-10s ours %.3f s  tar -I zstd %.3f s  ratio %.2f (goal <= 0.80)' % ('$name', $ours, $gnu, $ours / $gnu))"
done
