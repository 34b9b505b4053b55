#!/usr/bin/env bash
# Fails when a C++ file of the back end is not as clang-format (Debian 12's, version 14) writes it.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z 'src/*.cpp' 'src/*.h' 'config/*.cpp' 'config/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' |
  xargs -0 clang-format --dry-run --Werror
