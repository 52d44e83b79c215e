#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it on the simulated desk.
# Arguments are passed to the program (e.g. --open, --world FILE, --version).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh release
exec build/release/tessaly "$@"
