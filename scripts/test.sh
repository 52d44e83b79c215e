#!/usr/bin/env bash
# Installs what is missing, builds the fuzz targets and the sanitized debug build, then runs every test.
# The last line printed is the test runner's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh fuzz
bash scripts/build.sh debug -DTESSALY_FUZZ_DIR="$PWD/build/fuzz"

# Browser tests of the stored pages (node's test runner driving Debian's chromium) run first, so that
# the last line printed stays ctest's summary.
(cd tests/e2e && npm ci --no-audit --no-fund --loglevel=error && node --test pages/)

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd build/debug
ctest --output-on-failure --no-label-summary -j "$(nproc)" --timeout 900
