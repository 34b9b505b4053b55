#!/usr/bin/env bash
# Cross-builds the C libraries of the Windows build from Debian's source packages (Debian's
# patches applied) with mingw-w64, each into its own folder keyed by the Debian version:
# $1/<package>-<version>/{include,lib}, and points $1/<package> at the version in use. A version
# built once is kept, so only a new Debian version (or a first run) builds again. SQLite is made
# into its amalgamation (sqlite3.c, sqlite3.h), which the build compiles itself.
# Needs the source lines of Debian's archive (scripts/install-deps.sh --windows adds them).
set -euo pipefail
root=${1:?usage: windows-libs.sh CACHE_FOLDER}
top=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$top/cmake/mingw-w64-x86_64.cmake
host=x86_64-w64-mingw32
jobs=${BUILD_JOBS:-4}
mkdir -p "$root"
root=$(cd "$root" && pwd)

log() { echo "windows-libs: $*" >&2; }

# The versions of source package $1 that the archive lists, newest first. The newest may not be
# served yet when the index runs ahead of the mirror, so each is tried in turn.
source_versions() { apt-cache showsrc --only-source "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -rVu; }

# The cache folder of a package version ("1:2.1.5-2" gives "libjpeg-turbo-2.1.5-2").
prefix_of() { echo "$root/$1-${2#*:}"; }

# Unpacks the source of $1 at version $2, patched, into ./src; fails when it cannot be fetched.
fetch_source() {
  apt-get source --download-only "$1=$2" >/dev/null 2>&1 || return 1
  dpkg-source -x --no-check ./*.dsc src >/dev/null
}

# Runs a command with its output in the log file $1, whose end is shown when the command fails.
logged() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { tail -n 40 "$log" >&2; return 1; }
}

cmake_library() {
  local prefix=$1
  shift
  logged cmake.log cmake -S src -B bld -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" || return 1
  logged build.log cmake --build bld -j "$jobs" --target install
}

# One function a package: builds the unpacked ./src into $1.
build_sqlite3() {
  mkdir bld
  (cd bld && ../src/configure --disable-tcl >/dev/null && make -s sqlite3.c >/dev/null)
  mkdir -p "$1"
  cp bld/sqlite3.c bld/sqlite3.h "$1/"
}

build_libpng1.6() {
  cmake_library "$1" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
}

# Without its SIMD parts, which need an assembler of their own (nasm).
build_libjpeg-turbo() {
  cmake_library "$1" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
}

# Its own makefile knows mingw-w64; only the static library is made.
build_libdeflate() {
  logged build.log make -C src -j "$jobs" CC="$host-gcc-posix" AR="$host-ar" libdeflatestatic.lib || return 1
  mkdir -p "$1/include" "$1/lib"
  cp src/libdeflate.h "$1/include/"
  cp src/libdeflatestatic.lib "$1/lib/libdeflate.a"
}

# The minimal build holds what the signature check uses: Ed25519, BLAKE2b, base64.
build_libsodium() {
  (cd src && logged autoreconf.log autoreconf -fi &&
    logged configure.log ./configure --host="$host" CC="$host-gcc-posix" --prefix="$1" --enable-minimal \
      --disable-shared --enable-static --disable-dependency-tracking) || return 1
  logged build.log make -C src -j "$jobs" install
}

# Reading archives only: no encryption and no compression but zlib's.
build_libzip() {
  cmake_library "$1" -DBUILD_SHARED_LIBS=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_DOC=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF
}

# Makes $root/$1 point at a built version of source package $1: one already in the cache, else
# the newest that the archive serves, built now.
provide() {
  local package=$1 version prefix work
  for version in $(source_versions "$package"); do
    prefix=$(prefix_of "$package" "$version")
    if [[ ! -f $prefix/.built ]]; then
      work=$(mktemp -d)
      if ! (cd "$work" && fetch_source "$package" "$version"); then
        rm -rf "$work"
        continue
      fi
      log "building $package $version"
      rm -rf "$prefix"
      (cd "$work" && "build_$package" "$prefix") || { rm -rf "$work" "$prefix"; return 1; }
      rm -rf "$work"
      touch "$prefix/.built"
    fi
    ln -sfn "$(basename "$prefix")" "$root/$package"
    return 0
  done
  log "no source of $package could be fetched (scripts/install-deps.sh --windows)"
  return 1
}

for package in sqlite3 libpng1.6 libjpeg-turbo libdeflate libsodium libzip; do
  provide "$package"
done
