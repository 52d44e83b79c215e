#!/usr/bin/env bash
# Runs one compile through ccache with keys that do not depend on where the checkout lies, so that a
# fresh clone (CI makes one for every run) reuses what an earlier clone compiled.
# Usage: ccache_launcher.sh CHECKOUT_FOLDER COMPILER ARGS...
#
# g++'s precompiled headers (.gch) go through the cache like any object: g++ opens none of the files a
# .gch names when it uses one, so a .gch made in another checkout serves this one. clang's (.pch) hold the
# absolute paths of what they read, and clang checks those files when it loads one, so they are always
# compiled here, never served from the cache. Beside either goes <pch>.sum, a checksum of what went into
# it (its preprocessed text and its command line, both with the checkout's folder taken out, and the
# compiler), which ccache hashes for the objects that use it instead of the header's own bytes: g++ writes
# different bytes for the same header each time it compiles one, so a .gch compiled again (a cache miss,
# an evicted entry) would otherwise make every object that uses it miss too.
set -euo pipefail
checkout="$1"
shift

export CCACHE_BASEDIR="$checkout" CCACHE_NOHASHDIR=1 CCACHE_PCH_EXTSUM=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

out=""
prev=""
for arg in "$@"; do
  [[ $prev == -o ]] && out="$arg"
  prev="$arg"
done

case "$out" in
  # A checksum left by an earlier compile would stand for this one until it is written again.
  *.gch) rm -f "$out.sum"; ccache "$@" ;;
  *.pch) rm -f "$out.sum"; "$@" ;;
  *) exec ccache "$@" ;;
esac

# The same command, preprocessing only: without the output, the dependency file and clang's -emit-pch.
pre=()
skip=0
for ((i = 1; i <= $#; i++)); do
  arg="${!i}"
  if ((skip)); then skip=$((skip - 1)); continue; fi
  case "$arg" in
    -o | -MT | -MF | -MQ) skip=1 ;;
    -MD | -MMD) ;;
    -Xclang)
      next=$((i + 1))
      if [[ ${!next:-} == -emit-pch ]]; then skip=1; else pre+=("$arg"); fi ;;
    *) pre+=("$arg") ;;
  esac
done
compiler="$(readlink -f "$(command -v "$1")")"
{
  printf '%s\n' "$(stat -c '%s %Y' "$compiler")" "${@:2}"
  "${pre[@]}" -E -o -
} | sed "s|$(sed 's/[][\\/.*^$|]/\\&/g' <<<"$checkout")|@|g" | sha256sum | cut -d' ' -f1 >"$out.sum"
