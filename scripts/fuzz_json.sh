#!/usr/bin/env bash
# Builds the JSON reader's fuzz target with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a short time over the committed corpus; new inputs
# go to the work folder, never into the corpus. A failing input is left in the work folder.
# Usage: scripts/fuzz_json.sh [work folder, default build/fuzz] [seconds, default 25]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$here/build/fuzz}"
seconds="${2:-25}"
clangxx="${CLANGXX:-clang++}"
corpus="$here/tests/fuzz/json_reader_corpus"
bin="$out/json_reader_fuzz"
mkdir -p "$out/new"

inputs=("$here"/src/common/json "$here/src/common/result.h" "$here"/src/common/log.* "$here"/src/common/text.* "$here/tests/fuzz/json_reader_fuzz.cpp" "$here/tests/fuzz/sanitizer_ignorelist.txt")
if [ ! -x "$bin" ] || [ -n "$(find "${inputs[@]}" -newer "$bin" -print -quit)" ]; then
  echo "[fuzz] building $bin"
  flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
         -fsanitize-ignorelist="$here/tests/fuzz/sanitizer_ignorelist.txt"
         -DRAPIDJSON_HAS_STDSTRING=1 -I"$here/src")
  mkdir -p "$out/obj"
  objects=()
  pids=()
  for src in "$here"/src/common/json/*.cpp "$here/src/common/log.cpp" "$here/src/common/text.cpp" \
             "$here/tests/fuzz/json_reader_fuzz.cpp"; do
    obj="$out/obj/$(basename "$src" .cpp).o"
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
  echo "[fuzz] json reader: no failure in ${seconds} s (${runs} runs)" | tee "$out/summary.txt"
else
  tail -n 40 "$out/last-run.log"
  echo "[fuzz] json reader: FAILED, the input is in $out" | tee "$out/summary.txt"
  exit 1
fi
