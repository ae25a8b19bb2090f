#!/usr/bin/env bash
# The demo: builds the test build, starts the local services with a small catalogue of generated
# games (one behind a pCloud-style link, one that fails), and opens the installer on them. The
# services stop when the installer exits.
#   scripts/demo.sh [--with-update]   (--with-update: the update service offers version 1.2.0)
# The demo keeps its own configuration in build/demo/config, apart from a real installation's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

update=none
for arg in "$@"; do
  case "$arg" in
    --with-update) update=offer ;;
    *) echo "usage: scripts/demo.sh [--with-update]" >&2; exit 2 ;;
  esac
done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: no display (DISPLAY is not set); run it from a desktop session or under xvfb-run" >&2
  exit 1
fi

bash scripts/setup.sh
bash tests/e2e/build_testbuild.sh

demo="$root/build/demo"
mkdir -p "$demo/config" "$demo/Jeux"
state=$(mktemp -d "${TMPDIR:-/tmp}/varnholt-demo.XXXXXX")
services_pid=""
cleanup() {
  if [ -n "$services_pid" ]; then
    kill "$services_pid" 2>/dev/null || true
    wait "$services_pid" 2>/dev/null || true
  fi
  rm -rf "$state"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

python3 tests/fixtures/services/services.py --profile demo --state "$state" \
  --archive-cache "$root/build/demo-archives" --update "$update" \
  --minisign-secret "$root/build/testbuild-keys/update.key" \
  --update-record "$demo/update-installer-args.txt" \
  --ready-file "$state/ready.json" >/dev/null 2>"$state/services.log" &
services_pid=$!
for _ in $(seq 1 1200); do
  [ -s "$state/ready.json" ] && break
  kill -0 "$services_pid" 2>/dev/null || { cat "$state/services.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$state/ready.json" ] || { echo "demo: the services did not start" >&2; exit 1; }
setting() { python3 -c "import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])" "$state/ready.json" "$1"; }

echo "demo: services ready; choose an install folder in Paramètres (for example $demo/Jeux)"
status=0
VARNHOLT_EXTRA_CA_FILE=$(setting ca_file) \
VARNHOLT_TEST_CONNECT_TO=$(setting connect_to) \
XDG_CONFIG_HOME="$demo/config" \
  "$root/build/testbuild/src/varnholt-installer" || status=$?
if [ -s "$demo/update-installer-args.txt" ]; then
  echo "demo: the update's installer was started with: $(tr '\n' ' ' < "$demo/update-installer-args.txt")"
  rm -f "$demo/update-installer-args.txt"
fi
exit "$status"
