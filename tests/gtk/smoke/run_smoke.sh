#!/usr/bin/env bash
# The desktop smoke test: two runs of the desktop host under a virtual X server with a private
# session bus and a private home, so the second run also shows that the page's local storage
# survived the first. Usage: run_smoke.sh <vedided_gtk_smoke> <screenshot folder>
set -euo pipefail
if [ "${1:-}" = "--inside" ]; then
  # Inside the virtual display and the private bus.
  "$2" --mode first --library "$4" --shots "$3"
  exec "$2" --mode second --library "$4" --shots "$3"
fi
program="$1"
shots="$2"
for tool in xvfb-run dbus-run-session xwininfo xprop import; do
  command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/cache" "$scratch/runtime" \
  "$scratch/library" "$scratch/work"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
  XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime" NO_AT_BRIDGE=1
cd "$scratch/work"

xvfb-run -a -s "-screen 0 1600x1000x24" \
  dbus-run-session -- "$0" --inside "$program" "$shots" "$scratch/library"
