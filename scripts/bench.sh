#!/usr/bin/env bash
# Builds the benchmarks and runs them all; a filter may be given as the first argument. Each JSON benchmark
# ends with its speed ratios beside the reference libraries; then the stored pages and a page command are
# served beside nginx (skipped when a filter is given that matches neither "pages" nor "commands"), and the
# phone remote's server beside nginx in a network namespace (filter "remote"; needs root), and the main window's
# first drawn page in a browser with the twelve dictionaries against English alone (filter "languages").
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh bench
bash scripts/build.sh bench
for b in build/bench/*_bench; do
  echo "== $(basename "$b")"
  "$b" --benchmark_filter="${1:-.}"
done
if [[ -z ${1:-} || pages =~ ${1} || commands =~ ${1} ]]; then
  echo "== pages_vs_nginx"
  bash bench/pages_vs_nginx.sh build/bench
fi
if [[ -z ${1:-} || remote =~ ${1} ]]; then
  echo "== remote_vs_nginx"
  if unshare -n true 2>/dev/null; then
    bash bench/remote_vs_nginx.sh build/bench
  else
    echo "remote_vs_nginx needs root for its network namespace; skipped" >&2
  fi
fi
if [[ -z ${1:-} || languages =~ ${1} ]]; then
  echo "== pages_languages"
  (cd tests/e2e && npm ci --no-audit --no-fund --loglevel=error)
  node bench/pages_languages.js build/bench/tessaly
fi
