#!/usr/bin/env bash
# Configures and builds one preset (default: "default"). Installs what is missing first.
# BUILD_JOBS sets the number of compile jobs (default: one a core).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:-default}
"$top/scripts/install-deps.sh"
cd "$top"
[[ -f build-$preset/CMakeCache.txt || ( $preset == default && -f build/CMakeCache.txt ) ]] || cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "${BUILD_JOBS:-$(nproc)}"
