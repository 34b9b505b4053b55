#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds, and runs every test: first the unit
# and harness tests under AddressSanitizer and UndefinedBehaviorSanitizer, then the whole suite
# on the optimised build; last the property-list fuzzers, about a minute each.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
"$top/scripts/install-deps.sh"
"$top/scripts/check-format.sh"
"$top/scripts/build.sh" asan
ctest --preset asan
"$top/scripts/build.sh" default
ctest --preset default
"$top/scripts/fuzz.sh" 60
