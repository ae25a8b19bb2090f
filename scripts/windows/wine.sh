#!/usr/bin/env bash
# Runs a Windows program of the build under wine: the cross-compiling emulator of the windows
# preset (build-time tools, test discovery, the tests). The prefix lives in the build folder and
# stays quiet and small; the wineserver is started first with its output silenced, because the
# server and its helpers would otherwise keep the caller's pipes open and ctest would wait forever.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
wine_dir=/usr/lib/wine
export WINEPREFIX=${WINEPREFIX:-$root/build/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
mkdir -p "$(dirname "$WINEPREFIX")"
# The server and the helpers it starts (services, device drivers) outlive this script: they get no
# descriptor of the caller's, the lock's included. A server that runs already makes the new one
# leave with status 2; a new one starts its helpers through a silenced boot.
(
  # One caller makes the prefix or starts the server; the others wait for it.
  flock 9
  if "$wine_dir/wineserver" -p </dev/null >/dev/null 2>&1 9>&- || [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine_dir/wine64" wineboot </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$WINEPREFIX.lock"
exec "$wine_dir/wine64" "$@"
