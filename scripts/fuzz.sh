#!/usr/bin/env bash
# Long fuzzing runs (the test command only replays each target's corpus). Builds the fuzz targets alone,
# optimised (build/fuzz), and lets each search for the given time on a working corpus kept outside the
# checkout, seeded from fuzz/corpus/<name>, so that the next run goes on from what this one found.
# A crash ends that target's run with its reproducer in build/fuzz/artifacts/<name>/; once the fault is
# mended, the reproducer goes into fuzz/corpus/<name>/ so that every test run replays it.
#
# Usage: scripts/fuzz.sh [--seconds N] [--jobs N] [--merge] [target...]
#   --seconds N  how long each target searches (default 600)
#   --jobs N     how many targets run at once (default 1)
#   --merge      then adds to fuzz/corpus/<name>/ the inputs of the working corpus that reach code the
#                tree's corpus does not (to be committed), for every target that ran
#   target...    the targets to run (default: all of them)
# TESSALY_FUZZ_CORPUS names the folder of the working corpora (default ~/.cache/tessaly/fuzz-corpus).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600
jobs=1
merge=0
targets=()
while (($#)); do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --merge) merge=1; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option: $1 (see scripts/fuzz.sh --help)" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[[ $seconds =~ ^[0-9]+$ && $jobs =~ ^[1-9][0-9]*$ ]] || { echo "--seconds and --jobs take whole numbers" >&2; exit 2; }

if ((${#targets[@]} == 0)); then
  for src in fuzz/*_fuzz.cpp fuzz/lib/*_fuzz.cpp; do
    name="$(basename "$src" .cpp)"
    targets+=("$name")
  done
fi
for name in "${targets[@]}"; do
  [[ -f fuzz/$name.cpp || -f fuzz/lib/$name.cpp ]] || { echo "no fuzz target named $name" >&2; exit 2; }
done

bash scripts/build.sh fuzz

work_root="${TESSALY_FUZZ_CORPUS:-${XDG_CACHE_HOME:-$HOME/.cache}/tessaly/fuzz-corpus}"
export PATH="/usr/lib/llvm-19/bin:$PATH"  # the sanitizers' symbolizer
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# One target's run: new inputs go to its working corpus (the first folder), the tree's corpus is only read.
run_one() {
  local name="$1" work="$work_root/$1" artifacts="build/fuzz/artifacts/$1/" log="build/fuzz/logs/$1.log"
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  if build/fuzz/"$name" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
       -artifact_prefix="$artifacts" "$work" "fuzz/corpus/$name" >"$log" 2>&1; then
    echo "$name: passed, $(sed -n 's/^stat::number_of_executed_units: *//p' "$log") runs"
  else
    echo "$name: FAILED (log: $log; reproducer in $artifacts)"
    return 1
  fi
}
export -f run_one
export seconds work_root

status=0
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} || status=1

if ((merge)); then
  for name in "${targets[@]}"; do
    before=$(ls "fuzz/corpus/$name" | wc -l)
    build/fuzz/"$name" -merge=1 "fuzz/corpus/$name" "$work_root/$name" >"build/fuzz/logs/$name.merge.log" 2>&1 ||
      { echo "$name: the merge failed (build/fuzz/logs/$name.merge.log)"; status=1; continue; }
    echo "$name: $(($(ls "fuzz/corpus/$name" | wc -l) - before)) new inputs in fuzz/corpus/$name"
  done
fi
exit "$status"
