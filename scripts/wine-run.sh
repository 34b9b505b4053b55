#!/usr/bin/env bash
# Runs a Windows program of the Windows build under Wine, in the build's own prefix
# (build-windows/wine, made once by wineboot), with no display and no Mono or Gecko prompts.
# The prefix folder may be given as SORVANE_WINEPREFIX.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${SORVANE_WINEPREFIX:-$top/build-windows/wine}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64
if [[ ! -f $WINEPREFIX/.sorvane-ready ]]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [[ ! -f $WINEPREFIX/.sorvane-ready ]]; then
      "$wine" wineboot --init >/dev/null 2>&1
      /usr/lib/wine/wineserver -w
      touch "$WINEPREFIX/.sorvane-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec "$wine" "$@"
