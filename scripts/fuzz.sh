#!/usr/bin/env bash
# Runs one parser's fuzz target for a short time over its committed corpus
# (tests/fuzz/<target>_corpus); new inputs go to the work folder, never into the corpus. A failing
# input is left in the work folder. The target comes from the fuzz build folder, a CMake build of
# its own with clang (VEDIDED_BUILD_FUZZ: libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, the tested modules compiled the same way), configured at the first
# run and brought up to date at every run; runs at the same time build it one after the other.
# Usage: scripts/fuzz.sh <json_reader|cue_sheet|request_head|chunked_body|id3v2_frames|
#        riff_chunks|flac_blocks|mp4_atoms|ogg_pages>
#        [work folder, default build/fuzz/<target>] [seconds, default 25]
# Environment: VEDIDED_FUZZ_BUILD_DIR (default build/fuzz-build), CC and CXX (default clang and
# clang++), VEDIDED_FUZZ_JOBS (parallel compiles, default 4).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target="${1:?usage: scripts/fuzz.sh <target> [work folder] [seconds]}"
out="${2:-$here/build/fuzz/$target}"
seconds="${3:-25}"
fuzz_build="${VEDIDED_FUZZ_BUILD_DIR:-$here/build/fuzz-build}"

case "$target" in
  json_reader) what="json reader" ;;
  cue_sheet) what="cue sheet parser" ;;
  request_head) what="http request head parser" ;;
  chunked_body) what="http chunked body decoder" ;;
  id3v2_frames) what="ID3v2 frame walk" ;;
  riff_chunks) what="RIFF/AIFF chunk walk" ;;
  flac_blocks) what="FLAC block walk" ;;
  mp4_atoms) what="MP4 atom walk" ;;
  ogg_pages) what="Ogg page walk" ;;
  *)
    echo "unknown fuzz target: $target" >&2
    exit 2
    ;;
esac
corpus="$here/tests/fuzz/${target}_corpus"
bin="$fuzz_build/tests/fuzz/${target}_fuzz"
mkdir -p "$out/new" "$fuzz_build"

(
  flock 9
  if [ ! -f "$fuzz_build/build.ninja" ]; then
    echo "[fuzz] configuring $fuzz_build"
    if ! cmake -S "$here" -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_COMPILER="${CC:-clang}" -DCMAKE_CXX_COMPILER="${CXX:-clang++}" \
      -DVEDIDED_BUILD_FUZZ=ON > "$fuzz_build/configure.log" 2>&1; then
      cat "$fuzz_build/configure.log"
      rm -f "$fuzz_build/build.ninja"
      exit 1
    fi
  fi
  cmake --build "$fuzz_build" -j "${VEDIDED_FUZZ_JOBS:-4}" --target "${target}_fuzz"
) 9> "$fuzz_build/.build-lock"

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
