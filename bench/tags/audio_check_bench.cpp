// The audio check's own cost per save: both files, the one on disk and the one a save would write,
// demuxed and their audio packets compared, on a 40 MB FLAC and a 5 MB MP3 made here, read
// through the descriptor as a save reads them. Beside it, in the same run, a whole save of a
// title that grows past the padding (which includes the check, the copy and its fsync), so that
// the check's share of a save shows. Counters are milliseconds per file and that share.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench_files.h"
#include "generated_audio.h"
#include "tags/internal/audio_packets.h"
#include "tags/internal/edit_stream.h"
#include "tags/tag_writer.h"

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vedided::bench::ms_since;
using vedided::bench::Scratch;
using namespace vedided;

struct Track {
  const char* name;
  tags::FileType type;
  std::string (*make)(size_t size);
  size_t size;
};

// The batch benchmark's own tracks: the committed 2 KB fixture.
std::string batch_track(size_t) {
  return bench::read_all(stdfs::path(VEDIDED_FIXTURES_DIR) / "tags" / "tagged.mp3");
}

const Track kTracks[] = {
    {"a.flac", tags::FileType::kFlac, &bench::generated_flac, 40'000'000},
    {"a.mp3", tags::FileType::kMpeg, &bench::generated_mp3, 5'000'000},
    {"small.mp3", tags::FileType::kMpeg, &batch_track, 0},
};

// The check of a save that puts an empty 1,000-byte ID3v2 tag in front of an MP3, or of one that
// leaves a FLAC as it is (the same bytes to demux as a tag edit): both files are read to the end.
Status check_once(const Track& t, const stdfs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno_error(errno);
  const auto size = static_cast<uint64_t>(stdfs::file_size(file));
  tags::internal::EditStream stream(file.string(), fd, size, fs::system_env());
  if (t.type == tags::FileType::kMpeg) {
    std::string tag = "ID3\x04";
    tag += std::string(2, '\0');
    tag += std::string("\x00\x00\x07\x5e", 4);  // 990 bytes of body, synchsafe
    tag += std::string(990, '\0');
    stream.insert(TagLib::ByteVector(tag.data(), static_cast<unsigned>(tag.size())), 0, 0);
  }
  return tags::internal::audio_kept(stream, t.type);
}

void BM_AudioCheckPerSave(benchmark::State& state) {
  const Track& t = kTracks[state.range(0)];
  Scratch scratch;
  const std::string bytes = t.make(t.size);
  if (bytes.empty()) {
    state.SkipWithError("the track could not be made");
    return;
  }
  const stdfs::path file = scratch.dir() / t.name;
  const stdfs::path saved = scratch.dir() / (std::string("saved-") + t.name);
  bench::write_all(file, bytes);
  double check_ms = 0, save_ms = 0;
  int i = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    const Status checked = check_once(t, file);
    const double one = ms_since(start);
    bench::write_all(saved, bytes);
    tags::TagEdit grow;
    tags::set_tag_text(grow, tags::ItemKey::kTrackTitle, std::string(20000 + i++, 'g'));
    start = Clock::now();
    const Status s =
        tags::save_tag_to_file(grow, t.type, saved.parent_path(), saved, tags::taglib_tag_writer());
    save_ms += ms_since(start);
    if (!checked.ok() || !s.ok()) {
      state.SkipWithError(checked.ok() ? s.error().c_str() : checked.error().c_str());
      break;
    }
    check_ms += one;
    state.SetIterationTime(one / 1000);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
  state.counters["check_ms"] = check_ms / n;
  state.counters["save_ms"] = save_ms / n;
  state.counters["check_share"] = check_ms / save_ms;
  state.SetLabel(t.name);
}
BENCHMARK(BM_AudioCheckPerSave)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);
BENCHMARK(BM_AudioCheckPerSave)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(200);

}  // namespace
