#!/usr/bin/env bash
# Installs what is needed, builds the application and starts it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" -DVEDIDED_BUILD_TESTS=OFF
exec "${VEDIDED_BUILD_DIR:-$here/build}/vedided" "$@"
