#!/usr/bin/env bash
# Builds if needed and runs the program. With a folder: prints its storage report as JSON.
# Without one: opens the window (needs a display).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" default >&2
if [[ $# -ge 1 ]]; then
  exec "$top/build/bin/sorvane" --storage-report "$1"
fi
exec "$top/build/bin/sorvane"
