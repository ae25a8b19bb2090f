#!/usr/bin/env bash
# Installs the page's npm packages from the lock file, only when they are missing or older than it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
ui="$root/ui"
marker="$ui/node_modules/.package-lock.json"

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "setup: node >= 20.19 and npm are needed to build the page" >&2
  exit 1
fi
if ! node -e 'const [a,b]=process.versions.node.split(".").map(Number);process.exit(a>20||(a===20&&b>=19)?0:1)'; then
  echo "setup: node $(node --version) is too old for the page's build (>= 20.19 needed)" >&2
  exit 1
fi

if [ ! -e "$marker" ] || [ "$ui/package-lock.json" -nt "$marker" ]; then
  echo "setup: installing the page's npm packages"
  (cd "$ui" && npm ci --no-audit --no-fund --loglevel=error)
  touch "$marker"
fi
