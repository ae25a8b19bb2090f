#!/usr/bin/env bash
# Builds the test build (also the demo build): automation compiled in, the services pointed at the
# local fixture hosts, and updates verified with a key pair made here for tests.
#   tests/e2e/build_testbuild.sh [extra cmake arguments...]
#   VH_TESTBUILD_PRESET   the configure and build preset (default testbuild; bench/program uses
#                         benchbuild, the same settings in a release build)
#   VH_TESTBUILD_TARGETS  targets to build, separated by spaces (default varnholt-installer)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

# The catalogue's address is compiled in; the services map it to whatever port they got.
catalogue_port=18473
keys="$root/build/testbuild-keys"
mkdir -p "$keys"
if [ ! -s "$keys/update.pub" ] || [ ! -s "$keys/update.key" ]; then
  rm -f "$keys/update.pub" "$keys/update.key"
  # Unencrypted (-W): the test services sign without a password prompt.
  minisign -G -W -p "$keys/update.pub" -s "$keys/update.key" >/dev/null
fi

preset="${VH_TESTBUILD_PRESET:-testbuild}"
cmake --preset "$preset" -S "$root" \
  -DVH_SERVICE_HOST=varnholt.test \
  -DVH_PCLOUD_DOMAIN=pcloud.test \
  -DVH_PCLOUD_API_HOST=api.pcloud.test \
  -DVH_CATALOGUE_BASE_URL="http://localhost:${catalogue_port}" \
  -DVH_UPDATER_ENDPOINT="https://varnholt.test/api/?action=getUpdate" \
  -DVH_UPDATER_PUBKEY_FILE="$keys/update.pub" \
  "$@" >/dev/null
# The end-to-end tests and the demo need only the program; VH_TESTBUILD_TARGETS=all builds all.
read -ra targets <<<"${VH_TESTBUILD_TARGETS:-varnholt-installer}"
cmake --build --preset "$preset" -j "${VH_BUILD_JOBS:-4}" --target "${targets[@]}"
