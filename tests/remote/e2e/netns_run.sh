#!/usr/bin/env bash
# Runs the phone remote's end-to-end check in a network namespace of its own: the loopback device
# carries two private addresses, the program's listener binds the first (the world's "bind": "self") and
# the phone connects from the second. Nothing leaves the namespace. Needs root (unshare -n).
# Usage: tests/remote/e2e/netns_run.sh [PROGRAM]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [[ ${1:-} != --inside ]]; then
  export TESSALY_EXE="${1:-${TESSALY_EXE:-}}"
  if ! unshare -n true 2>/dev/null; then
    echo "netns_run: cannot create a network namespace (unshare -n needs root); run the tests as root" >&2
    exit 1
  fi
  exec unshare -n -- bash "$here/netns_run.sh" --inside
fi
ip link set lo up
ip addr add 192.168.77.1/24 dev lo
ip addr add 192.168.77.50/24 dev lo
exec node --test "$here/netns_test.js"
