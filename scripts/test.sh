#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test suite: ctest (all gtest
# binaries, the desktop smoke test and short fuzz runs of the JSON reader and the CUE sheet
# parser), vitest (the page's logic) and the browser scenarios.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEDIDED_BUILD_DIR:-$here/build}"
export VEDIDED_BUILD_DIR="$build"

"$here/scripts/install-deps.sh" || exit 1
"$here/scripts/build.sh" -DVEDIDED_BUILD_TESTS=ON || exit 1

failed=0
echo "== ctest"
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 600) || failed=1
# The short fuzz runs are ctest entries; the outcome of each in one line.
for summary in "$build"/fuzz/*/summary.txt; do
  [ -f "$summary" ] && cat "$summary"
done
echo "== vitest"
(cd "$here/v1" && npx vitest run) || failed=1
if [ -f "$here/tests/e2e/run.mjs" ]; then
  echo "== browser scenarios"
  node "$here/tests/e2e/run.mjs" --build "$build" || failed=1
fi
exit $failed
