#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds, and runs every test: first the unit
# and harness tests under AddressSanitizer and UndefinedBehaviorSanitizer, then the whole suite
# on the optimised build; then the fuzzers of every reader of untrusted bytes, a short run each
# (scripts/fuzz.sh prints one line per target; FUZZ_SECONDS runs each longer); last the Windows
# build and its tests under Wine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/install-deps.sh"
"$top/scripts/check-format.sh"
"$top/scripts/build.sh" asan
ctest --preset asan
"$top/scripts/build.sh" default
ctest --preset default
"$top/scripts/fuzz.sh" "${FUZZ_SECONDS:-20}"
# The Windows build and its tests under Wine.
"$top/scripts/test-windows.sh"
