// A fitting tag edit (a title that stays inside the tag's room, so the file keeps its size) of a
// 40 MB FLAC and a 5 MB MP3 made here, in strict turns with the tag library's own save of the same
// change into a copy of the same file followed by the file's fsync: what the save's checks and
// its safe write cost over the bare write a user would otherwise get. Both files are saved once
// before the rounds, so that both carry the tag library's padding. Counters are milliseconds per
// save and their ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench_files.h"
#include "generated_audio.h"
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

const Track kTracks[] = {
    {"a.flac", tags::FileType::kFlac, &bench::generated_flac, 40'000'000},
    {"a.mp3", tags::FileType::kMpeg, &bench::generated_mp3, 5'000'000},
};

const char* title(int i) { return i % 2 ? "标题一" : "A longer title, two"; }

// The tag library's own save of the title, then the file's fsync.
bool taglib_save_and_sync(const stdfs::path& p, int i) {
  {
    TagLib::FileRef ref(p.c_str(), /*readAudioProperties=*/false);
    if (ref.isNull() || !ref.tag()) return false;
    ref.tag()->setTitle(TagLib::String(title(i), TagLib::String::UTF8));
    if (!ref.save()) return false;
  }
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  return synced;
}

Status ours(const stdfs::path& p, tags::FileType type, int i) {
  tags::TagEdit edit;
  tags::set_tag_text(edit, tags::ItemKey::kTrackTitle, title(i));
  return tags::save_tag_to_file(edit, type, p.parent_path(), p, tags::taglib_tag_writer());
}

void BM_FittingEditAgainstTagLibSave(benchmark::State& state) {
  const Track& t = kTracks[state.range(0)];
  Scratch scratch;
  const std::string bytes = t.make(t.size);
  if (bytes.empty()) {
    state.SkipWithError("the track could not be made");
    return;
  }
  const stdfs::path mine = scratch.dir() / (std::string("ours-") + t.name);
  const stdfs::path theirs = scratch.dir() / (std::string("taglib-") + t.name);
  bench::write_all(mine, bytes);
  bench::write_all(theirs, bytes);
  if (!ours(mine, t.type, 0).ok() || !taglib_save_and_sync(theirs, 0)) {
    state.SkipWithError("the first save failed");
    return;
  }
  const auto size = stdfs::file_size(mine);
  double ours_ms = 0, taglib_ms = 0;
  int i = 1;
  for (auto _ : state) {
    // The one that goes first alternates, so that neither always finds the disk busier.
    double one = 0;
    bool ok = true;
    for (int side = 0; side < 2; ++side) {
      const auto start = Clock::now();
      if ((side == 0) == (i % 2 == 0)) {
        const Status s = ours(mine, t.type, i);
        one = ms_since(start);
        ok = ok && s.ok();
      } else {
        ok = taglib_save_and_sync(theirs, i) && ok;
        taglib_ms += ms_since(start);
      }
    }
    ++i;
    if (!ok || stdfs::file_size(mine) != size) {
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
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(60);

}  // namespace
