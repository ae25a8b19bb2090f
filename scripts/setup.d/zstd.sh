#!/usr/bin/env bash
# Builds zstd from Debian's own source package as a static library that also reads legacy frames
# from format 0.4 on (Debian's shared library starts at 0.5). Installs headers and library into
# <repo>/.deps/zstd. Idempotent: does nothing when the library is already there.
# The machine's apt sources stay untouched: a deb-src list and package lists of our own are used.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
prefix="$root/.deps/zstd"
stamp="$prefix/.legacy4"
[ -f "$stamp" ] && [ -f "$prefix/lib/libzstd.a" ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/src"
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
cat >"$work/sources.list" <<LIST
deb-src http://deb.debian.org/debian $codename main
deb-src http://deb.debian.org/debian $codename-updates main
LIST
apt_opts=(-o "Dir::Etc::sourcelist=$work/sources.list" -o "Dir::Etc::sourceparts=-"
  -o "Dir::State::Lists=$work/lists" -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
  -o "APT::Sandbox::User=root")
echo "zstd: fetching Debian's source package"
apt-get "${apt_opts[@]}" update -qq
(cd "$work/src" && apt-get "${apt_opts[@]}" source -qq zstd >/dev/null)
src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d \( -name 'zstd-*' -o -name 'libzstd-*' \) | head -n1)
[ -n "$src" ] || { echo "zstd: source package not unpacked" >&2; exit 1; }

echo "zstd: building the static library with legacy support from 0.4"
make -s -C "$src/lib" -j"$(( $(nproc) < 4 ? $(nproc) : 4 ))" libzstd.a ZSTD_LEGACY_SUPPORT=4 \
  CFLAGS="-O3 -fPIC" >/dev/null
rm -rf "$prefix"
mkdir -p "$prefix/lib" "$prefix/include"
cp "$src/lib/libzstd.a" "$prefix/lib/"
cp "$src/lib/zstd.h" "$src/lib/zstd_errors.h" "$src/lib/zdict.h" "$prefix/include/"
touch "$stamp"
echo "zstd: installed into $prefix"
