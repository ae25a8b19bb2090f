#!/usr/bin/env bash
# Sets up the machine, builds the installer and starts it on the local demo services (catalogue,
# link resolution, game archives and update service), since the maker's services cannot be
# reached from here. The release build, pointed at the maker's services, is scripts/build.sh
# release (build/release/src/varnholt-installer).
set -euo pipefail
exec bash "$(dirname "$0")/demo.sh" "$@"
