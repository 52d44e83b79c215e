#!/usr/bin/env bash
# Builds one configuration: debug (sanitizers, tests), release (the program), bench or fuzz.
# Usage: scripts/build.sh [debug|release|bench|fuzz] [extra cmake -D options...]
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-debug}"
shift || true

export CCACHE_DIR="${CCACHE_DIR:-$PWD/.ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
jobs="$(nproc)"

case "$kind" in
  debug)   opts=(-DCMAKE_BUILD_TYPE=Debug -DTESSALY_SANITIZE=ON -DTESSALY_TESTS=ON) ;;
  release) opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_TESTS=OFF) ;;
  bench)   opts=(-DCMAKE_BUILD_TYPE=Release -DTESSALY_TESTS=OFF -DTESSALY_BENCH=ON) ;;
  fuzz)    opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_FUZZ=ON
                 -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19) ;;
  *) echo "unknown build kind: $kind (debug, release, bench or fuzz)" >&2; exit 2 ;;
esac

cmake -S . -B "build/$kind" -G Ninja "${opts[@]}" "$@" >/dev/null
cmake --build "build/$kind" -j "$jobs"
