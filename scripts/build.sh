#!/usr/bin/env bash
# Configures and builds one preset (default: debug).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:-debug}
shift || true
cmake --preset "$preset" -S "$root" "$@" >/dev/null
cmake --build --preset "$preset"
