#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test suite: ctest (all gtest
# binaries, the desktop smoke test and short fuzz runs of the JSON reader and the CUE sheet
# parser), vitest (the page's logic) and the browser scenarios. Ends with the time each phase took.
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
}

"$here/scripts/install-deps.sh" || exit 1
mark install
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEDIDED_BUILD_TESTS=ON \
  >/dev/null || exit 1
cmake --build "$build" -j "$(nproc)" --target vedided_page || exit 1
mark "page build"
cmake --build "$build" -j "$(nproc)" || exit 1
mark "native build"

failed=0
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
