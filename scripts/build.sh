#!/usr/bin/env bash
# Builds one configuration: debug (sanitizers, tests), release (the program), bench, fuzz, tsan
# (ThreadSanitizer: the store, shell, automatic-restore and monitor-control test programs and the program
# they start), or windows (build/windows/Tessaly.exe, cross compiled with mingw-w64; scripts/install-deps.sh
# windows installs what it needs).
# Usage: scripts/build.sh [debug|release|bench|fuzz|tsan|windows] [extra cmake -D options...]
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-debug}"
shift || true

# The compiler cache lives outside the checkout, so that a fresh clone (as CI makes) finds it warm.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tessaly/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# So do the stored pages' compressed streams, kept by the digest of each file (tools/embed_pages.cpp).
export TESSALY_PAGES_CACHE="${TESSALY_PAGES_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tessaly/stored-pages}"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

# The test builds use clang: with the sanitizers it compiles this code in about half of g++'s time.
# The program itself (release, bench) is built with the system's g++.
clang=(-DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19)
# The sanitizers name functions and lines from line tables alone, which compile in less time and link in
# less space than full debug information (pass -DCMAKE_CXX_FLAGS_DEBUG=-g for a debugger's view).
lines=(-DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only)
# The library, where the test programs spend most of their time, is compiled at -O1 under the sanitizers:
# the sanitized tests took 40 % less time on 2 cores for 40 % more compile time (every object at -O1 took
# twice the compile time for little more). -DTESSALY_LIBRARY_FLAGS= steps through it unoptimised.
library=(-DTESSALY_LIBRARY_FLAGS=-O1)
targets=()
case "$kind" in
  # The debug build also builds the fuzz targets, on the library the tests use, to replay their corpora.
  debug)   opts=(-DCMAKE_BUILD_TYPE=Debug "${clang[@]}" "${lines[@]}" "${library[@]}" -DTESSALY_SANITIZE=ON -DTESSALY_TESTS=ON
                 -DTESSALY_FUZZ=ON -DTESSALY_WERROR=ON) ;;
  # Optimised as shipped, with the line tables a backtrace needs: full debug information took a third of
  # each object's compile time (pass -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g -DNDEBUG" for a debugger's view).
  release) opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
                 -DTESSALY_TESTS=OFF -DTESSALY_WERROR=ON) ;;
  bench)   opts=(-DCMAKE_BUILD_TYPE=Release -DTESSALY_TESTS=OFF -DTESSALY_BENCH=ON) ;;
  # The fuzz targets alone, at -O1 with line tables only (what libFuzzer asks for), for long fuzzing runs.
  fuzz)    opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only"
                 "${clang[@]}" -DTESSALY_FUZZ=ON -DTESSALY_TESTS=OFF -DTESSALY_WERROR=ON) ;;
  tsan)    opts=(-DCMAKE_BUILD_TYPE=Debug "${clang[@]}" "${lines[@]}" "${library[@]}" -DTESSALY_TSAN=ON -DTESSALY_TESTS=ON
                 -DTESSALY_WERROR=ON)
           targets=(--target test_json test_store test_shell test_shell_standin test_auto_restore test_monitor_control test_remote
                    test_window_tools test_automation test_mcp
                    tessaly) ;;
  windows)
    # The libraries Windows has no facility for, cross-built once into their cache (scripts/test.sh, which
    # has just run windows-deps.sh, passes its folders in TESSALY_WINDOWS_DEPS_BUILT: looking up each
    # package's version again takes seconds); then the host's embed_pages, which compresses the stored
    # pages at build time, and make_icon, which makes the program's icon from the logo.
    deps="${TESSALY_WINDOWS_DEPS_BUILT:-$(bash scripts/windows-deps.sh | tail -n1)}"
    cmake -S . -B build/windows-tools -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSALY_TESTS=OFF >/dev/null
    cmake --build build/windows-tools -j "$jobs" --target embed_pages make_icon
    # Optimised as the Linux program is: at -O2 a cold build took 8 % longer than at -O1.
    opts=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix
          -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DTESSALY_TESTS=OFF
          -DTESSALY_WERROR=ON "-DTESSALY_WINDOWS_DEPS=$deps"
          -DTESSALY_EMBED_PAGES="$PWD/build/windows-tools/embed_pages"
          -DTESSALY_MAKE_ICON="$PWD/build/windows-tools/make_icon") ;;
  *) echo "unknown build kind: $kind (debug, release, bench, fuzz, tsan or windows)" >&2; exit 2 ;;
esac

# A build folder configured with another compiler is configured afresh rather than half-reused.
cache="build/$kind/CMakeCache.txt"
if [[ -f $cache ]]; then
  want=c++
  for o in "${opts[@]}"; do [[ $o == -DCMAKE_CXX_COMPILER=* ]] && want="${o#*=}"; done
  have="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")"
  if [[ $(basename "$have") != "$(basename "$want")" ]]; then
    echo "build/$kind was configured with $(basename "$have"); configuring it afresh for $(basename "$want")"
    rm -rf "build/$kind"
  fi
fi

cmake -S . -B "build/$kind" -G Ninja "${opts[@]}" "$@" >/dev/null
cmake --build "build/$kind" -j "$jobs" "${targets[@]}"
