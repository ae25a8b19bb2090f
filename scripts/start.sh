#!/usr/bin/env bash
# Sets up the machine, builds the installer and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh release
exec "$root/build/release/src/varnholt-installer"
