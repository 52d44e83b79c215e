#!/usr/bin/env bash
# The stored pages' generated source is the same whether each file's stream is compressed anew, taken from
# the cache, or taken from a cache whose entry was damaged; a changed file gets a stream of its own.
# Usage: embed_pages_cache_test.sh EMBED_PAGES
set -euo pipefail
tool="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/site/i18n"
printf '<!doctype html><title>a</title>\n' >"$work/site/index.html"
printf 'var I18N = {en: {"a.b": "%s"}};\n' "$(seq 1 400 | tr '\n' ' ')" >"$work/site/i18n/en.js"

fail() { echo "FAIL: $*" >&2; exit 1; }
run() { TESSALY_PAGES_CACHE="$1" "$tool" "$work/site" "$2"; }

run "" "$work/plain.cpp"
run "$work/cache" "$work/filled.cpp"
cmp -s "$work/plain.cpp" "$work/filled.cpp" || fail "filling the cache changed the generated source"
(($(ls "$work/cache" | wc -l) == 2)) || fail "the cache does not hold one stream per file: $(ls "$work/cache")"
run "$work/cache" "$work/cached.cpp"
cmp -s "$work/plain.cpp" "$work/cached.cpp" || fail "the streams taken from the cache differ from fresh ones"

# A damaged entry (a half-written file, another encoder's output) is compressed again and replaced.
for f in "$work"/cache/*; do printf 'not a stream' >"$f"; done
run "$work/cache" "$work/repaired.cpp"
cmp -s "$work/plain.cpp" "$work/repaired.cpp" || fail "a damaged cache entry went into the generated source"
run "$work/cache" "$work/after.cpp"
cmp -s "$work/plain.cpp" "$work/after.cpp" || fail "the repaired entries are not the fresh streams"

# A changed file is not served the old file's stream.
printf '<!doctype html><title>b</title>\n' >"$work/site/index.html"
run "" "$work/changed_plain.cpp"
run "$work/cache" "$work/changed_cached.cpp"
cmp -s "$work/changed_plain.cpp" "$work/changed_cached.cpp" || fail "a changed file was given a kept stream"
! cmp -s "$work/plain.cpp" "$work/changed_cached.cpp" || fail "the change did not reach the generated source"

# A cache folder that cannot be made costs nothing but the time.
run "/proc/no-such-folder" "$work/unwritable.cpp"
cmp -s "$work/changed_plain.cpp" "$work/unwritable.cpp" || fail "an unusable cache changed the generated source"
echo "embed_pages cache: all cases passed"
