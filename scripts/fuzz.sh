#!/usr/bin/env bash
# Builds one parser's fuzz target with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a short time over its committed corpus
# (tests/fuzz/<target>_corpus); new inputs go to the work folder, never into the corpus. A failing
# input is left in the work folder.
# Usage: scripts/fuzz.sh <json_reader|cue_sheet> [work folder, default build/fuzz/<target>]
#        [seconds, default 25]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target="${1:?usage: scripts/fuzz.sh <json_reader|cue_sheet> [work folder] [seconds]}"
out="${2:-$here/build/fuzz/$target}"
seconds="${3:-25}"
clangxx="${CLANGXX:-clang++}"

# The sources each target is built from, and the folders whose changes call for a rebuild.
json_sources=("$here"/src/common/json/*.cpp "$here/src/common/log.cpp" "$here/src/common/text.cpp")
case "$target" in
  json_reader)
    what="json reader"
    sources=("${json_sources[@]}")
    watched=("$here"/src/common/json "$here/src/common/result.h" "$here"/src/common/log.*
             "$here"/src/common/text.*)
    ;;
  cue_sheet)
    what="cue sheet parser"
    # parse_cue_file reads through the fs layer, so the target links it as well.
    sources=("${json_sources[@]}" "$here"/src/cue_parser/cue_sheet.cpp
             "$here"/src/cue_parser/cue_time.cpp "$here"/src/common/fs.cpp
             "$here"/src/common/fs_env.cpp "$here"/src/common/open_file.cpp
             "$here"/src/common/beneath.cpp)
    watched=("$here"/src/common "$here"/src/cue_parser)
    ;;
  *)
    echo "unknown fuzz target: $target" >&2
    exit 2
    ;;
esac
fuzz_source="$here/tests/fuzz/${target}_fuzz.cpp"
corpus="$here/tests/fuzz/${target}_corpus"
ignorelist="$here/tests/fuzz/sanitizer_ignorelist.txt"
bin="$out/${target}_fuzz"
mkdir -p "$out/new"

if [ ! -x "$bin" ] || [ -n "$(find "${watched[@]}" "$fuzz_source" "$ignorelist" -newer "$bin" -print -quit)" ]; then
  echo "[fuzz] building $bin"
  flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
         -fsanitize-ignorelist="$ignorelist" -DRAPIDJSON_HAS_STDSTRING=1 -I"$here/src")
  mkdir -p "$out/obj"
  objects=()
  pids=()
  for src in "${sources[@]}" "$fuzz_source"; do
    obj="$out/obj/$(basename "$(dirname "$src")")_$(basename "$src" .cpp).o"
    objects+=("$obj")
    "$clangxx" "${flags[@]}" -c "$src" -o "$obj" &
    pids+=($!)
    # At most three compilers at a time: the machine is shared.
    if [ ${#pids[@]} -ge 3 ]; then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  "$clangxx" "${flags[@]}" "${objects[@]}" -licuuc -licui18n -o "$bin.tmp"
  mv "$bin.tmp" "$bin"
fi

cd "$out"
if "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  "$out/new" "$corpus" 2> "$out/last-run.log"; then
  runs="$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$out/last-run.log" | grep -o '[0-9]*$')"
  echo "[fuzz] $what: no failure in ${seconds} s (${runs} runs)" | tee "$out/summary.txt"
else
  tail -n 40 "$out/last-run.log"
  echo "[fuzz] $what: FAILED, the input is in $out" | tee "$out/summary.txt"
  exit 1
fi
