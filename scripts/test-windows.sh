#!/usr/bin/env bash
# The Windows build: installs the cross compiler and Wine when missing, cross-builds the C
# libraries from Debian's source packages once a version (build-windows-libs/), builds the back end,
# the harness and their tests with mingw-w64 into build-windows/, and runs the tests under Wine in
# the build's own prefix (scripts/wine-run.sh). BUILD_JOBS sets the number of compile jobs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/install-deps.sh" --windows
jobs=${BUILD_JOBS:-$(( $(nproc) < 6 ? $(nproc) : 6 ))}
BUILD_JOBS=$jobs "$top/scripts/windows-libs.sh" build-windows-libs
[[ -f build-windows/CMakeCache.txt ]] || cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
# The prefix is made once, before the tests start Wine side by side.
"$top/scripts/wine-run.sh" cmd /c exit
# A failed test runs once more, as in the Linux suites: now and then a Wine process started beside
# others in the one prefix exits at once, before the program's own first line, with no message.
ctest --test-dir build-windows --output-on-failure -j 4 --repeat until-pass:2
