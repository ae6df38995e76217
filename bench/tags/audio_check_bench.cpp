// The audio check's own cost per save: both files, the one on disk and the one a save would write,
// demuxed and their audio packets compared, on a 40 MB FLAC and a 5 MB MP3 made here, read
// through the descriptor as a save reads them. Beside it, in the same run, a whole save of a
// title that grows past the padding (which includes the check, the copy and its fsync), so that
// the check's share of a save shows. Counters are milliseconds per file and that share.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench_files.h"
#include "check_per_save.h"
#include "generated_audio.h"
#include "tags/internal/audio_packets.h"
#include "tags/internal/edit_stream.h"
#include "tags/tag_writer.h"

namespace {

namespace stdfs = std::filesystem;
using namespace vedided;

using Track = bench::CheckedTrack;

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
  bench::measure_check_per_save(state, kTracks[state.range(0)], &check_once);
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
