#!/usr/bin/env bash
# The Windows build: installs the cross compiler and Wine when missing, builds the headless core,
# the harness and their tests with mingw-w64 into build-windows/, and runs the tests under Wine
# in the build's own prefix (scripts/wine-run.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/install-deps.sh" --windows
[[ -f build-windows/CMakeCache.txt ]] || cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(( $(nproc) < 6 ? $(nproc) : 6 ))"
# The prefix is made once, before the tests start Wine side by side.
"$top/scripts/wine-run.sh" cmd /c exit
ctest --test-dir build-windows --output-on-failure -j 4
