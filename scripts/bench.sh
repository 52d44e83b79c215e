#!/usr/bin/env bash
# Builds the benchmarks and runs them all; a filter may be given as the first argument.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh bench
bash scripts/build.sh bench
for b in build/bench/*_bench; do
  echo "== $(basename "$b")"
  "$b" --benchmark_filter="${1:-.}"
done
