#!/usr/bin/env bash
# Installs what is missing, builds the ThreadSanitizer build of the threaded tests, the sanitized debug
# build with the fuzz targets (both with warnings as errors) and the program as scripts/run.sh builds it
# (g++), then runs every test: the browser tests and the whole-program suite against that program.
# The last line printed is the test runner's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

started=$SECONDS
# Each phase says how long it took, so that a slow run shows where its time went.
took() { echo "test.sh: $1 took $((SECONDS - started)) s${2:-}"; started=$SECONDS; }

# Each build also says what the compiler cache gave it, so that a warm run that compiles again says so.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tessaly/ccache}"
cache_counts() {
  ccache --print-stats 2>/dev/null |
    awk '$1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { h += $2 } $1 == "cache_miss" { m = $2 }
         END { print h + 0, m + 0 }'
}
build() {  # build PHASE KIND [options...]
  local phase="$1" before after
  shift
  before=($(cache_counts))
  bash scripts/build.sh "$@"
  after=($(cache_counts))
  took "$phase" ", compiler cache $((after[0] - before[0])) hits, $((after[1] - before[1])) misses"
}

bash scripts/install-deps.sh
took "the install check"
# The libraries the Windows build needs are cross-built (when the cache lacks them) beside the builds
# below: most of that time goes to fetching sources and to configure checks, which run one at a time.
mkdir -p build
CMAKE_BUILD_PARALLEL_LEVEL=1 bash scripts/windows-deps.sh >build/windows-deps.log 2>&1 &
windows_deps=$!
trap 'kill "$windows_deps" 2>/dev/null || true' EXIT
build "the ThreadSanitizer build" tsan
build "the debug build" debug -DTESSALY_FUZZ_DIR= -DTESSALY_TSAN_DIR="$PWD/build/tsan"
# The program users start is built by another compiler than the tests; a fault only that compiler's build
# shows (an order of evaluation, a warning left as such) must fail here, so the tests that start the
# program start this one.
build "the release build" release
# Tessaly.exe, cross compiled for Windows, for its smoke suite under Wine below.
if ! wait "$windows_deps"; then
  cat build/windows-deps.log >&2
  exit 1
fi
took "the rest of the Windows libraries"
TESSALY_WINDOWS_DEPS_BUILT="$(tail -n1 build/windows-deps.log)" build "the Windows build" windows

# The sanitizers of clang 19 name functions and lines through the symbolizer of the same version.
export PATH="/usr/lib/llvm-19/bin:$PATH"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-second_deadlock_stack=1}"

# Browser tests of the stored pages (node's test runner driving the headless shell of Debian's chromium) and the whole-program
# suite (every entry point of the program on a simulated desk) run first, so that the last line printed
# stays ctest's summary. Each test file starts a browser or the program or both: one file a core (at least
# two), since more starve each other's page loads and spend more CPU on the same work (on 2 cores, three at
# once took a sixth longer than two). The scripted HTTP fake they start is a test program of the debug build.
browser_files=$(($(nproc) > 2 ? $(nproc) : 2))
(export TESSALY_EXE="$PWD/build/release/tessaly" HTTP_FAKE="$PWD/build/debug/http_fake"
 cd tests/e2e && npm ci --no-audit --no-fund --loglevel=error &&
   node --test --test-concurrency="$browser_files" pages/ program/)
took "the browser tests and the whole-program suite"

# The Windows build started under Wine on a fresh prefix and driven over loopback and stdio. It mostly
# waits on Wine, so it runs beside ctest (on a display, prefix and temporary folder of its own; the test
# programs each keep a runtime folder of their own), its output kept until ctest is done and shown before
# ctest's, so that the last line printed stays ctest's summary.
# node runs one file fewer than the cores at once, so on 2 cores one file at a time, and the suite then
# outlasted ctest by minutes with the cores mostly idle: at least three at once.
wine_files=$(($(nproc) > 3 ? $(nproc) - 1 : 3))
node --test --test-concurrency="$wine_files" tests/windows/ >build/windows-suite.log 2>&1 &
windows_suite=$!
trap 'kill "$windows_deps" "$windows_suite" 2>/dev/null || true' EXIT

# One test per test program (each prints its failing cases; the longest run as several shares of their
# cases); each fuzz target replays its corpus. ctest starts the tests that took longest last time first;
# their times are kept outside the checkout, as the compiler cache is, so that a fresh clone has them.
# Twice as many tests as build jobs run at once: most of the test programs' time goes to waiting for the
# programs they start, and at one test a core the cores were idle half the time.
costs_cache="${XDG_CACHE_HOME:-$HOME/.cache}/tessaly/ctest/CTestCostData.txt"
mkdir -p build/debug/Testing/Temporary "$(dirname "$costs_cache")"
costs=build/debug/Testing/Temporary/CTestCostData.txt
if [[ -f $costs_cache && ! -f $costs ]]; then cp "$costs_cache" "$costs"; fi
ctest_status=0
(cd build/debug && ctest --output-on-failure --no-label-summary -j "$((2 * ${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}))" \
   --timeout 900) >build/ctest.log 2>&1 || ctest_status=$?
if [[ -f $costs ]]; then
  cp "$costs" "$costs_cache.$$" && mv -f "$costs_cache.$$" "$costs_cache"
fi
windows_status=0
wait "$windows_suite" || windows_status=$?
cat build/windows-suite.log
((windows_status == 0)) || echo "test.sh: the Windows smoke suite failed (exit status $windows_status)" >&2
took "the Windows smoke suite and ctest beside it"
cat build/ctest.log
((windows_status == 0 && ctest_status == 0))
