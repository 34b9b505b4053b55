#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the page need.
# Idempotent: when everything is present it only checks and returns. With --bench it also
# installs the peer tools that bench/ measures against.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git ca-certificates
  nlohmann-json3-dev libsqlite3-dev zlib1g-dev libbrotli-dev libssl-dev
  libcurl4-openssl-dev libsodium-dev libzip-dev openssl python3 libicu-dev libpng-dev libjpeg62-turbo-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth x11-apps x11-utils librsvg2-bin
  libgtest-dev libgmock-dev libbenchmark-dev
  brotli minisign xdg-utils nodejs npm clang clang-format python3
)

# Peers the benchmarks compare against, only with --bench (never needed by the tests).
if [[ ${1:-} == --bench ]]; then
  packages+=(ncdu gdu time jdupes rdfind rmlint fdupes)
fi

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

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

top=$(cd "$(dirname "$0")/.." && pwd)
if [[ -f $top/frontend/package-lock.json ]]; then
  if [[ ! -d $top/frontend/node_modules ]] || [[ $top/frontend/package-lock.json -nt $top/frontend/node_modules/.package-lock.json ]]; then
    (cd "$top/frontend" && npm ci --no-audit --no-fund)
  fi
fi
