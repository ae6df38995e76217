// One tag edit saved per iteration (title alternating, fsync included) for each format's fixture,
// and the padding repair of an 8 MiB MP3 with a 4 KiB zero gap (file rebuilt outside the timing).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench_files.h"
#include "generated_audio.h"
#include "tags/mp3_padding_repair.h"
#include "tags/tag_writer.h"

namespace {

namespace fs = std::filesystem;

using vedided::bench::Scratch;

const char* const kFixtures[] = {"tagged.mp3", "tagged.flac", "tagged.ogg",  "tagged.opus",
                                 "tagged.m4a", "tagged.wav",  "tagged.aiff", "tagged.wv"};

void BM_SaveTagToFile(benchmark::State& state) {
  Scratch scratch;
  const std::string name = kFixtures[state.range(0)];
  const fs::path path = scratch.dir() / name;
  fs::copy_file(fs::path(VEDIDED_FIXTURES_DIR) / "tags" / name, path);
  const auto type = vedided::tags::file_type_of(path);
  int i = 0;
  for (auto _ : state) {
    vedided::tags::TagEdit edit;
    vedided::tags::set_tag_text(edit, vedided::tags::ItemKey::kTrackTitle,
                                (i++ % 2) ? "标题一" : "Title two");
    auto s = vedided::tags::save_tag_to_file(edit, *type, path.parent_path(), path,
                                             vedided::tags::taglib_tag_writer());
    if (!s.ok()) state.SkipWithError(s.error().c_str());
  }
  state.SetLabel(name);
}
BENCHMARK(BM_SaveTagToFile)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RepairMp3Padding(benchmark::State& state) {
  Scratch scratch;
  const fs::path path = scratch.dir() / "gap.mp3";
  // Real MPEG frames behind the gap: the repair cuts only where the audio stays the same.
  const std::string frames = vedided::bench::generated_mp3_frames(8 << 20);
  if (frames.empty()) {
    state.SkipWithError("no generated MP3");
    return;
  }
  std::string bytes = "ID3\x04";
  bytes += std::string("\x00\x00\x00\x00\x01\x00", 6);  // a 128-byte tag body
  bytes += std::string(128, 'T') + std::string(4096, '\0') + frames;
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    state.ResumeTiming();
    auto r = vedided::tags::repair_mp3_padding(path.parent_path(), path, vedided::fs::system_env());
    if (!r.ok() || *r != vedided::tags::PaddingRepair::kRepaired) {
      state.SkipWithError(r.ok() ? "not repaired" : r.error().c_str());
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_RepairMp3Padding)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
