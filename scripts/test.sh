#!/usr/bin/env bash
# Installs what is needed, builds everything, builds the program once more without the desktop
# host, checks that every source of a unity batch or after a precompiled header compiles on its
# own, and runs every test suite: ctest (all gtest binaries, the desktop smoke test and short
# fuzz runs of the JSON reader, the CUE sheet parser and the HTTP server's request-head parser and
# chunked body decoder), vitest (the page's logic) and the browser scenarios. Ends with the time
# each phase took.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEDIDED_BUILD_DIR:-$here/build}"
export VEDIDED_BUILD_DIR="$build"

phases=()
phase_start=$SECONDS
# Records the time since the last mark under the given phase name.
mark() {
  phases+=("$(printf '%-18s %4d s' "$1" $((SECONDS - phase_start)))")
  phase_start=$SECONDS
}
report() {
  echo "== phase times"
  printf '%s\n' "${phases[@]}"
  [ -n "$cache_line" ] && echo "$cache_line"
}
# The compiler cache's hits and misses so far ("hits misses"), empty without ccache.
ccache_counts() {
  command -v ccache >/dev/null 2>&1 || return 0
  ccache --print-stats 2>/dev/null | awk -F'\t' '
    $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hits += $2 }
    $1 == "cache_miss" { misses += $2 }
    END { print hits + 0, misses + 0 }'
}
# One line with the native build's compiler cache hit rate, from the counts before and after.
ccache_rate() {
  [ -n "$1" ] && [ -n "$2" ] || return 0
  read -r h0 m0 <<<"$1"
  read -r h1 m1 <<<"$2"
  local hits=$((h1 - h0)) misses=$((m1 - m0))
  local total=$((hits + misses))
  if [ "$total" -eq 0 ]; then
    echo "ccache (native build): nothing compiled"
  else
    echo "ccache (native build): $hits hits, $misses misses, $((100 * hits / total))% hit rate"
  fi
}
cache_line=""

"$here/scripts/install-deps.sh" || exit 1
mark install
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEDIDED_BUILD_TESTS=ON \
  >/dev/null || exit 1
cmake --build "$build" -j "$(nproc)" --target vedided_page || exit 1
mark "page build"
cache_before="$(ccache_counts)"
cmake --build "$build" -j "$(nproc)" || exit 1
mark "native build"
cache_line="$(ccache_rate "$cache_before" "$(ccache_counts)")"

failed=0
# The program built without the desktop host (VEDIDED_BUILD_DESKTOP=OFF), so that option keeps
# building: a tree of its own beside the build folder, at the same depth below the checkout, so
# that the compiler cache serves every source compiled as in the build (all but the few the
# option changes), and the page as the build just made it. Only the program: the option changes
# nothing the tests compile that the program does not.
echo "== without the desktop"
desktop_off="$build-desktop-off"
if cmake -S "$here" -B "$desktop_off" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEDIDED_BUILD_DESKTOP=OFF -DVEDIDED_BUILD_PAGE=OFF >/dev/null; then
  cmake --build "$desktop_off" -j "$(nproc)" --target vedided || failed=1
else
  failed=1
fi
mark "without desktop"
# Each source of a unity batch or after a precompiled header compiled alone (syntax only, without
# the precompiled header): one that builds only beside its batch neighbour, or only because the
# precompiled header brings what it does not include, fails here. Sources whose text is unchanged
# since scripts/sources_alone.verified recorded it are not compiled again; the check rewrites that
# record, to be committed with the change.
echo "== sources alone"
python3 "$here/scripts/check_sources_alone.py" "$build" "$(nproc)" || failed=1
mark "sources alone"
echo "== ctest"
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 600) || failed=1
# The short fuzz runs are ctest entries; their outcomes in one line each.
for summary in "$build"/fuzz/*/summary.txt; do [ -f "$summary" ] && cat "$summary"; done
mark ctest
echo "== vitest"
(cd "$here/v1" && npx vitest run) || failed=1
mark vitest
if [ -f "$here/tests/e2e/run.mjs" ]; then
  echo "== browser scenarios"
  node "$here/tests/e2e/run.mjs" --build "$build" || failed=1
  mark "browser scenarios"
fi
report
exit $failed
