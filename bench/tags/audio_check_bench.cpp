// The audio check's own cost per save, on a 40 MB FLAC, a 5 MB MP3, a 53 MB WAV, an 8 MB M4A and an
// 8 MB Ogg Vorbis file made here, read through the descriptor as a save reads them:
// - BM_AudioCheckPerSave: the check of an edit, which knows what the new file keeps of the old
//   one. Beside it, in the same run, a whole save of a title that grows past the padding (which
//   includes the check, the copy and its fsync), so that the check's share of a save shows.
// - BM_FullAudioComparison: the check of two files known only by their bytes (as the MP3 repair
//   holds its cut file against the whole one): both read to the end and compared.
// - BM_FittingEditAgainstTagLibSave: a whole save of a title that fits the tag's room (the file
//   keeps its size; the two titles are of one length, which an Ogg comment, having no padding,
//   needs) in strict turns with the tag library's own save of the same change into a copy of the
//   same file followed by the file's fsync: what the save's checks and its safe write cost over
//   the bare write. Both files are saved once before the rounds, so that both carry the tag
//   library's padding.
// Counters are milliseconds per file, the check's share and the ratio to the bare write.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

#include "bench_files.h"
#include "check_per_save.h"
#include "generated_audio.h"
#include "tags/internal/audio/audio_packets.h"
#include "tags/internal/write/edit_stream.h"
#include "tags/tag_writer.h"
#include "title_saves.h"

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vedided::bench::ms_since;
using vedided::bench::Scratch;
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
    {"a.wav", tags::FileType::kWav, &bench::generated_wav, 53'000'000},
    {"a.m4a", tags::FileType::kMp4, &bench::generated_m4a, 8'000'000},
    {"a.ogg", tags::FileType::kOggVorbis, &bench::generated_ogg, 8'000'000},
};

// An empty ID3v2.4 tag of 1,000 bytes.
std::string empty_tag() {
  std::string tag = "ID3\x04";
  tag += std::string(2, '\0');
  tag += std::string("\x00\x00\x07\x5e", 4);  // 990 bytes of body, synchsafe
  tag += std::string(990, '\0');
  return tag;
}

// The track's bytes; empty (and the run ended) when they could not be made.
std::string made(benchmark::State& state, const Track& t) {
  std::string bytes = t.make(t.size);
  if (bytes.empty()) state.SkipWithError("the track could not be made");
  return bytes;
}

// The check of a save that puts an empty 1,000-byte ID3v2 tag in front of an MP3, or of one that
// leaves any other file as it is (the audio of both kept as a tag edit keeps it).
Status check_once(const Track& t, const stdfs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno_error(errno);
  const auto size = static_cast<uint64_t>(stdfs::file_size(file));
  tags::internal::EditStream stream(file.string(), fd, size, fs::system_env());
  if (t.type == tags::FileType::kMpeg) {
    const std::string tag = empty_tag();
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
    ->Arg(3)
    ->Arg(4)
    ->Arg(5)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);
BENCHMARK(BM_AudioCheckPerSave)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(200);

// The file `fd` of `size` bytes, read as the check reads a file it knows nothing of.
tags::internal::ByteImage image_of_file(int fd, uint64_t size) {
  return tags::internal::ByteImage{size, [fd](char* out, size_t length, uint64_t offset) {
                                     while (length > 0) {
                                       const ssize_t got =
                                           ::pread(fd, out, length, static_cast<off_t>(offset));
                                       if (got <= 0) return got < 0 ? errno : EIO;
                                       out += got;
                                       offset += static_cast<uint64_t>(got);
                                       length -= static_cast<size_t>(got);
                                     }
                                     return 0;
                                   }};
}

void BM_FullAudioComparison(benchmark::State& state) {
  const Track& t = kTracks[state.range(0)];
  Scratch scratch;
  const std::string bytes = made(state, t);
  if (bytes.empty()) return;
  const stdfs::path file = scratch.dir() / t.name;
  const stdfs::path other = scratch.dir() / (std::string("other-") + t.name);
  bench::write_all(file, bytes);
  // The MP3 behind one more empty tag, which moves its frames; the FLAC as it is.
  const std::string moved = t.type == tags::FileType::kMpeg ? empty_tag() + bytes : bytes;
  bench::write_all(other, moved);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const int other_fd = ::open(other.c_str(), O_RDONLY | O_CLOEXEC);
  const auto before = image_of_file(fd, bytes.size());
  const auto after = image_of_file(other_fd, moved.size());
  for (auto _ : state) {
    const Status s = tags::internal::same_audio_packets(before, after, t.type);
    if (!s.ok()) {
      state.SkipWithError(s.error().c_str());
      break;
    }
  }
  ::close(fd);
  ::close(other_fd);
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
  state.SetLabel(t.name);
}
BENCHMARK(BM_FullAudioComparison)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

// The tag library's own save of the title, then the file's fsync.
bool taglib_save_and_sync(const stdfs::path& p, int i) {
  if (!bench::bare_taglib_title(p, bench::fitting_title(i))) return false;
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  return synced;
}

Status our_save(const stdfs::path& p, tags::FileType type, int i) {
  tags::TagEdit edit;
  tags::set_tag_text(edit, tags::ItemKey::kTrackTitle, std::string(bench::fitting_title(i)));
  return tags::save_tag_to_file(edit, type, p.parent_path(), p, tags::taglib_tag_writer());
}

void BM_FittingEditAgainstTagLibSave(benchmark::State& state) {
  const Track& t = kTracks[state.range(0)];
  Scratch scratch;
  const std::string bytes = made(state, t);
  if (bytes.empty()) return;
  const stdfs::path ours = scratch.dir() / (std::string("ours-") + t.name);
  const stdfs::path theirs = scratch.dir() / (std::string("taglib-") + t.name);
  bench::write_all(ours, bytes);
  bench::write_all(theirs, bytes);
  if (!our_save(ours, t.type, 0).ok() || !taglib_save_and_sync(theirs, 0)) {
    state.SkipWithError("the first save failed");
    return;
  }
  const auto size = stdfs::file_size(ours);
  double ours_ms = 0, taglib_ms = 0;
  int i = 1;
  for (auto _ : state) {
    // The one that goes first alternates, so that neither always finds the disk busier.
    double one = 0;
    bool ok = true;
    for (int side = 0; side < 2; ++side) {
      const auto start = Clock::now();
      if ((side == 0) == (i % 2 == 0)) {
        ok = our_save(ours, t.type, i).ok() && ok;
        one = ms_since(start);
      } else {
        ok = taglib_save_and_sync(theirs, i) && ok;
        taglib_ms += ms_since(start);
      }
    }
    ++i;
    if (!ok || stdfs::file_size(ours) != size) {
      state.SkipWithError("a save failed or did not fit");
      break;
    }
    ours_ms += one;
    state.SetIterationTime(one / 1000);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
  state.counters["ours_ms"] = ours_ms / n;
  state.counters["taglib_fsync_ms"] = taglib_ms / n;
  state.counters["ratio"] = ours_ms / taglib_ms;
  state.SetLabel(t.name);
}
BENCHMARK(BM_FittingEditAgainstTagLibSave)
    ->Arg(0)
    ->Arg(1)
    ->Arg(3)
    ->Arg(4)
    ->Arg(5)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(60);

}  // namespace
