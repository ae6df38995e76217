// The item check's own cost per save: the heads of both files, the one on disk and the one a save
// would write, read as the decoder library opens them and as their tags are stored, and their
// items compared; on a 40 MB FLAC and a 5 MB MP3 made here, the batch benchmark's 2 KB MP3, and an
// MP3 whose ID3v2.3 tag holds a 167 KB cover among its items. The new file is the old one's bytes
// (what the check reads of an edit's new file is its head, as large). Beside it, in the same run,
// a whole save of a title that grows past the padding (which includes the check), so that the
// check's share of a save shows. Counters are milliseconds per file and that share. The MP3s' item
// check and audio check together too.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench_files.h"
#include "check_per_save.h"
#include "generated_audio.h"
#include "tags/internal/audio/audio_packets.h"
#include "tags/internal/audio/save_heads.h"
#include "tags/internal/items/items_kept.h"
#include "tags/internal/write/edit_stream.h"
#include "tags/tag_writer.h"

namespace {

namespace stdfs = std::filesystem;
using namespace vedided;

std::string fixture_mp3(size_t) {
  return bench::read_all(stdfs::path(VEDIDED_FIXTURES_DIR) / "tags" / "tagged.mp3");
}

// A plain ID3v2.3 frame.
std::string v23_frame(const std::string& id, const std::string& body) {
  const auto n = static_cast<uint32_t>(body.size());
  return id +
         std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                     static_cast<char>(n >> 8), static_cast<char>(n)} +
         std::string(2, '\0') + body;
}

// The 2 KB fixture's frames behind an ID3v2.3 tag of a jukebox program's kind: texts and a cover.
std::string covered_mp3(size_t cover_size) {
  const std::string fixture = fixture_mp3(0);
  const auto* h = reinterpret_cast<const unsigned char*>(fixture.data());
  const size_t tag_end =
      10 + ((size_t{h[6]} << 21) | (size_t{h[7]} << 14) | (size_t{h[8]} << 7) | h[9]);
  std::string cover = "\xff\xd8\xff\xe0";
  while (cover.size() + 2 < cover_size) cover += static_cast<char>(cover.size() * 7);
  cover += "\xff\xd9";
  std::string body;
  const char* frames[][2] = {{"TIT2", "Title"}, {"TPE1", "Artist"}, {"TALB", "Album"},
                             {"TRCK", "3/12"},  {"TCON", "(17)"},   {"TYER", "2001"},
                             {"TBPM", "120"},   {"TCMP", "1"},      {"TPOS", "1/2"}};
  for (const auto& [id, value] : frames) body += v23_frame(id, std::string(1, '\0') + value);
  body += v23_frame("APIC", std::string(1, '\0') + "image/jpeg" + std::string(1, '\0') + "\x03" +
                                std::string(1, '\0') + cover);
  body += std::string(1024, '\0');
  const size_t n = body.size();
  std::string head = "ID3\x03";
  head += '\0';
  head += '\0';
  for (int shift : {21, 14, 7, 0}) head += static_cast<char>((n >> shift) & 0x7f);
  return head + body + fixture.substr(tag_end);
}

using Track = bench::CheckedTrack;

const Track kTracks[] = {
    {"a.flac", tags::FileType::kFlac, &bench::generated_flac, 40'000'000},
    {"a.mp3", tags::FileType::kMpeg, &bench::generated_mp3, 5'000'000},
    {"small.mp3", tags::FileType::kMpeg, &fixture_mp3, 0},
    {"covered.mp3", tags::FileType::kMpeg, &covered_mp3, 167 * 1024},
};

// The item check alone, or, with `audio`, the item check and then the audio check on the heads
// it opened, as a save makes them.
Status check_once(const Track& t, const stdfs::path& file, bool audio) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno_error(errno);
  const auto size = static_cast<uint64_t>(stdfs::file_size(file));
  tags::internal::EditStream stream(file.string(), fd, size, fs::system_env());
  tags::internal::NamedItems named;
  named.keys.push_back(tags::ItemKey::kTrackTitle);
  tags::internal::SaveHeads heads(stream, t.type);
  VEDIDED_RETURN_IF_ERROR(tags::internal::items_kept(heads, named));
  return audio ? tags::internal::audio_kept(heads) : ok_status();
}
Status items_once(const Track& t, const stdfs::path& file) { return check_once(t, file, false); }
Status both_once(const Track& t, const stdfs::path& file) { return check_once(t, file, true); }

void BM_ItemCheckPerSave(benchmark::State& state) {
  bench::measure_check_per_save(state, kTracks[state.range(0)], &items_once);
}
BENCHMARK(BM_ItemCheckPerSave)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);
BENCHMARK(BM_ItemCheckPerSave)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(200);

// Both checks of a save of an MP3, the audio check reading on from the heads the item check
// opened: each file's head is opened once where its audio lies close behind its tag (the 5 MB
// file); a file whose audio ends within 80 KiB of its tag's end (the other two) has it opened
// again for the audio check.
void BM_BothChecksPerSave(benchmark::State& state) {
  bench::measure_check_per_save(state, kTracks[state.range(0)], &both_once);
}
BENCHMARK(BM_BothChecksPerSave)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(200);

}  // namespace
