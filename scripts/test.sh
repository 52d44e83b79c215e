#!/usr/bin/env bash
# Installs what is missing, builds the ThreadSanitizer build of the threaded tests and the sanitized debug
# build with the fuzz targets (both with warnings as errors), then runs every test.
# The last line printed is the test runner's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh tsan
bash scripts/build.sh debug -DTESSALY_FUZZ_DIR= -DTESSALY_TSAN_DIR="$PWD/build/tsan"

# The sanitizers of clang 19 name functions and lines through the symbolizer of the same version.
export PATH="/usr/lib/llvm-19/bin:$PATH"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-second_deadlock_stack=1}"

# Browser tests of the stored pages (node's test runner driving Debian's chromium) run first, so that
# the last line printed stays ctest's summary. Each test file starts a browser and often the program:
# three files at a time, since more starve each other's page loads on a small machine.
(cd tests/e2e && npm ci --no-audit --no-fund --loglevel=error && node --test --test-concurrency=3 pages/)

# One test per test program (each prints its failing cases); each fuzz target replays its corpus.
cd build/debug
ctest --output-on-failure --no-label-summary -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --timeout 900
