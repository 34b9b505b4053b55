#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the page need.
# Idempotent: when everything is present it only checks and returns. With --bench it also
# installs the peer tools that bench/ measures against; with --windows, the cross compiler, Wine
# and what the Windows build makes its C libraries from (the source lines of Debian's archive
# included).
set -euo pipefail

packages=(
  build-essential cmake pkg-config git ca-certificates
  nlohmann-json3-dev libsqlite3-dev zlib1g-dev libbrotli-dev libssl-dev
  libcurl4-openssl-dev libsodium-dev libzip-dev openssl python3 libicu-dev libpng-dev libjpeg62-turbo-dev libdeflate-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth x11-apps x11-utils librsvg2-bin
  libgtest-dev libgmock-dev libbenchmark-dev
  brotli minisign xdg-utils dbus-daemon nodejs npm clang clang-format python3
)

windows=false
for arg in "$@"; do
  case $arg in
    # Peers the benchmarks compare against, and the profiler (never needed by the tests).
    --bench) packages+=(ncdu gdu time jdupes rdfind rmlint fdupes libvips-tools linux-perf) ;;
    # The Windows build: mingw-w64, zlib for it, Wine to run its tests, icoutils to read its
    # resources; dpkg-dev unpacks Debian's source packages of the libraries it cross-builds
    # (scripts/windows-libs.sh), tcl makes the SQLite amalgamation, the autotools configure
    # libsodium.
    --windows)
      windows=true
      packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 icoutils tcl dpkg-dev autoconf automake libtool)
      ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# nodejs/npm may come from outside Debian on a developer machine; a working node is enough.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi

SUDO=""
[[ $(id -u) -eq 0 ]] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
updated=false

# `apt-get source` of the Windows build's C libraries needs the source lines of the archives the binaries come from.
if $windows && ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $SUDO tee /etc/apt/sources.list.d/sorvane-deb-src.sources >/dev/null
  else
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      $SUDO tee /etc/apt/sources.list.d/sorvane-deb-src.list >/dev/null
  fi
  $SUDO apt-get update -q
  updated=true
fi

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  $updated || $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

top=$(cd "$(dirname "$0")/.." && pwd)
if [[ -f $top/frontend/package-lock.json ]]; then
  if [[ ! -d $top/frontend/node_modules ]] || [[ $top/frontend/package-lock.json -nt $top/frontend/node_modules/.package-lock.json ]]; then
    (cd "$top/frontend" && npm ci --no-audit --no-fund)
  fi
fi
