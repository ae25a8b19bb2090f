#!/usr/bin/env bash
# Sets up the Windows core's build: installs mingw-w64 and wine when missing, then cross-builds the
# libraries the core links from Debian's own source packages, as static archives, into a cache
# outside the clone. The cache is keyed by the sources' versions, the compiler's version and this
# script, so a second run (and CI on the same machine) reuses it; `.deps/windows` points at it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here="$root/scripts/windows"
jobs=${VH_BUILD_JOBS:-$(nproc)}
host=x86_64-w64-mingw32

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
mapfile -t packages < <(sed 's/#.*//' "$here/packages.txt" | tr -s ' \t' '\n' | sed '/^$/d')
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "windows: installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cache="${XDG_CACHE_HOME:-$HOME/.cache}/varnholt-installer/windows-deps"
mkdir -p "$cache/lists/partial"
# Debian's source index of our own, kept in the cache: the machine's apt sources stay untouched,
# and a warm run only asks whether the index changed.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
cat >"$cache/sources.list" <<LIST
deb-src http://deb.debian.org/debian $codename main
deb-src http://deb.debian.org/debian $codename-updates main
LIST
apt_opts=(-o "Dir::Etc::sourcelist=$cache/sources.list" -o "Dir::Etc::sourceparts=-"
  -o "Dir::State::Lists=$cache/lists" -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
  -o "APT::Sandbox::User=root")
apt-get "${apt_opts[@]}" update -qq

sources=(libzstd brotli libsodium curl libarchive googletest nlohmann-json3)
declare -A version
for s in "${sources[@]}"; do
  version[$s]=$(apt-cache "${apt_opts[@]}" showsrc --only-source "$s" |
    sed -n 's/^Version: //p' | sort -V | tail -n1)
  [ -n "${version[$s]}" ] || { echo "windows: no source package $s" >&2; exit 1; }
done
key=$( {
  for s in "${sources[@]}"; do echo "$s=${version[$s]}"; done
  "$host-g++-posix" --version | head -n1
  cat "$0" "$here/packages.txt"
} | sha256sum | cut -c1-16)
prefix="$cache/$key"

link_prefix() { mkdir -p "$root/.deps" && ln -sfn "$prefix" "$root/.deps/windows"; }
if [ -f "$prefix/.complete" ]; then
  link_prefix
  exit 0
fi

echo "windows: cross-building the core's libraries into $prefix"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"
mkdir -p "$prefix/lib/pkgconfig" "$prefix/include"

fetch() { # <source package> -> prints the unpacked folder
  mkdir -p "$work/src/$1"
  (cd "$work/src/$1" && apt-get "${apt_opts[@]}" source -qq "$1=${version[$1]}" >/dev/null 2>&1)
  find "$work/src/$1" -mindepth 1 -maxdepth 1 -type d | head -n1
}

export CC="$host-gcc-posix" CXX="$host-g++-posix" AR="$host-ar" RANLIB="$host-ranlib"
# Configure checks that run a program run it under wine, in a prefix of the cache's own.
export WINEPREFIX="$cache/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The platform's defaults put import libraries first; set after project(), static archives only.
echo 'set(CMAKE_FIND_LIBRARY_SUFFIXES .a)' >"$work/static-only.cmake"
cross_cmake=(-G Ninja --no-warn-unused-cli -DCMAKE_SYSTEM_NAME=Windows
  -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_RC_COMPILER="$host-windres"
  -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/lib/wine/wine64
  -DCMAKE_PROJECT_INCLUDE="$work/static-only.cmake" -DCMAKE_FIND_ROOT_PATH="$prefix"
  -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
  -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF
  -DBUILD_TESTING=OFF)
cmake_install() { # <source folder> [cmake options...]
  local src=$1
  shift
  cmake -S "$src" -B "$src/build-win" "${cross_cmake[@]}" "$@" >"$src/configure.log" 2>&1 ||
    { cat "$src/configure.log"; return 1; }
  cmake --build "$src/build-win" -j "$jobs" >/dev/null
  cmake --install "$src/build-win" >/dev/null
}

# zlib, from Debian's mingw package, into the prefix first: libarchive's deflate needs it.
cp /usr/$host/lib/libz.a "$prefix/lib/"
cp /usr/$host/include/zlib.h /usr/$host/include/zconf.h "$prefix/include/"
sed "s|^prefix=.*|prefix=$prefix|" /usr/$host/lib/pkgconfig/zlib.pc >"$prefix/lib/pkgconfig/zlib.pc"

echo "windows: zstd ${version[libzstd]} (legacy frames from 0.4)"
src=$(fetch libzstd)
make -s -C "$src/lib" -j"$jobs" libzstd.a ZSTD_LEGACY_SUPPORT=4 CC="$CC" AR="$AR" \
  CFLAGS="-O3" >/dev/null
cp "$src/lib/libzstd.a" "$prefix/lib/"
cp "$src/lib/zstd.h" "$src/lib/zstd_errors.h" "$src/lib/zdict.h" "$prefix/include/"

echo "windows: brotli ${version[brotli]}"
src=$(fetch brotli)
cmake_install "$src" -DBROTLI_DISABLE_TESTS=ON
# This brotli builds shared and static libraries side by side; only the static ones may be found.
for lib in brotlicommon brotlidec brotlienc; do
  mv "$prefix/lib/lib$lib-static.a" "$prefix/lib/lib$lib.a"
done

echo "windows: libsodium ${version[libsodium]}"
src=$(fetch libsodium)
(cd "$src" && ./autogen.sh -s >/dev/null 2>&1 &&
  ./configure -q --host="$host" --prefix="$prefix" --disable-shared --enable-static \
    --disable-dependency-tracking >/dev/null &&
  make -s -j"$jobs" >/dev/null 2>&1 && make -s install >/dev/null)

echo "windows: curl ${version[curl]} (Schannel)"
src=$(fetch curl)
cmake_install "$src" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=ON \
  -DBUILD_CURL_EXE=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF \
  -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_NGHTTP2=OFF -DENABLE_UNICODE=ON \
  -DCURL_CA_PATH=none -DCURL_CA_BUNDLE=none

echo "windows: libarchive ${version[libarchive]} (zip reading, deflate)"
src=$(fetch libarchive)
cmake_install "$src" -DENABLE_TEST=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF \
  -DENABLE_OPENSSL=OFF -DENABLE_CNG=OFF -DENABLE_NETTLE=OFF -DENABLE_LIBB2=OFF \
  -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_BZip2=OFF \
  -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF -DENABLE_PCRE2POSIX=OFF \
  -DENABLE_ICONV=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF -DENABLE_ZLIB=ON
[ -f "$prefix/lib/libarchive_static.a" ] && mv "$prefix/lib/libarchive_static.a" "$prefix/lib/libarchive.a"

echo "windows: googletest ${version[googletest]}"
src=$(fetch googletest)
cmake_install "$src" -Dgtest_disable_pthreads=OFF

echo "windows: nlohmann-json ${version[nlohmann-json3]}"
src=$(fetch nlohmann-json3)
cmake_install "$src" -DJSON_BuildTests=OFF

# Only static archives may be linked: import libraries go.
find "$prefix" -name '*.dll.a' -delete
find "$prefix" -name '*.dll' -delete
# The .pc files describe shared libraries: for static linking the private requirements are
# everything's requirements, and the headers must be told they are linked statically.
for pc in "$prefix"/lib/pkgconfig/*.pc; do
  sed -i -e 's/^Requires\.private:/Requires:/' "$pc"
  private=$(sed -n 's/^Libs\.private: *//p' "$pc")
  [ -n "$private" ] && sed -i -e "s|^Libs: .*|& $private|" -e '/^Libs\.private:/d' "$pc"
done
sed -i 's|^Cflags: .*|& -DCURL_STATICLIB|' "$prefix/lib/pkgconfig/libcurl.pc"
sed -i 's|^Cflags: .*|& -DLIBARCHIVE_STATIC|' "$prefix/lib/pkgconfig/libarchive.pc"
touch "$prefix/.complete"
link_prefix
echo "windows: libraries ready in $prefix"
