// Title edits that change the tag's length, the usual edit, on files as encoders and muxers leave
// them, each in strict turns with the tag library's own save of the same edit into a copy of the
// same file followed by the copy's fsync:
// - BM_LengthChangingOggEdit: an 8 MB Ogg Vorbis file and a 40 MB Opus file (an audiobook's size),
//   their titles of two lengths in turn; both files are saved once before the rounds, so that
//   each carries its writer's own layout.
// - BM_FirstEditOfAnUnpaddedFile: the first edit of a 53 MB WAV without an ID3 chunk and of an
//   8 MB M4A whose item list has no padding and whose index lies behind its media data; each round
//   starts again from the file as made (written and flushed before the clocks start).
// Counters: wall and CPU milliseconds per save of ours and of the tag library's, their ratios, and
// the share of our saves that kept the file's inode (written in place).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench_files.h"
#include "generated_audio.h"
#include "tags/tag_writer.h"
#include "title_saves.h"

namespace vedided::bench::length_change {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vedided::bench::ms_since;
using vedided::bench::Scratch;

struct Track {
  const char* name;
  tags::FileType type;
  std::string (*make)(size_t size);
  size_t size;
};

std::string opus_track(size_t size) { return bench::grown_fixture("tagged.opus", size); }

const Track kOggTracks[] = {
    {"a.ogg", tags::FileType::kOggVorbis, &bench::generated_ogg, 8'000'000},
    {"a.opus", tags::FileType::kOpus, &opus_track, 40'000'000},
};
const Track kUnpaddedTracks[] = {
    {"a.wav", tags::FileType::kWav, &bench::generated_wav, 53'000'000},
    {"a.m4a", tags::FileType::kMp4, &bench::generated_m4a, 8'000'000},
};

double cpu_ms_now() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

ino_t inode_of(const stdfs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool flushed(const stdfs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  return synced;
}

// The tag library's own save of the title, then the file's fsync.
bool taglib_save_and_sync(const stdfs::path& p, int i) {
  return bench::bare_taglib_title(p, i) && flushed(p);
}

Status our_save(const stdfs::path& p, tags::FileType type, int i) {
  return tags::save_tag_to_file(bench::title_edit(i), type, p.parent_path(), p,
                                tags::taglib_tag_writer());
}

// Wall and CPU time of both sides, summed over the rounds.
struct Totals {
  double ours_ms = 0, ours_cpu_ms = 0, taglib_ms = 0, taglib_cpu_ms = 0;
  int kept_inode = 0;

  void report(benchmark::State& state, const Track& t, size_t bytes) const {
    const double n = static_cast<double>(state.iterations());
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["ours_ms"] = ours_ms / n;
    state.counters["ours_cpu_ms"] = ours_cpu_ms / n;
    state.counters["taglib_fsync_ms"] = taglib_ms / n;
    state.counters["taglib_cpu_ms"] = taglib_cpu_ms / n;
    state.counters["ratio"] = ours_ms / taglib_ms;
    state.counters["cpu_ratio"] = ours_cpu_ms / taglib_cpu_ms;
    state.counters["in_place"] = kept_inode / n;
    state.SetLabel(t.name);
  }
};

// One round: both saves of title `i`, the one that goes first alternating so that neither always
// finds the disk busier. False when either fails.
bool round(const Track& t, const stdfs::path& ours, const stdfs::path& theirs, int i,
           Totals& totals, benchmark::State& state) {
  bool ok = true;
  for (int side = 0; side < 2; ++side) {
    const auto start = Clock::now();
    const double cpu = cpu_ms_now();
    if ((side == 0) == (i % 2 == 0)) {
      const ino_t before = inode_of(ours);
      ok = our_save(ours, t.type, i).ok() && ok;
      const double one = ms_since(start);
      totals.ours_cpu_ms += cpu_ms_now() - cpu;
      totals.ours_ms += one;
      totals.kept_inode += inode_of(ours) == before;
      state.SetIterationTime(one / 1000);
    } else {
      ok = taglib_save_and_sync(theirs, i) && ok;
      totals.taglib_ms += ms_since(start);
      totals.taglib_cpu_ms += cpu_ms_now() - cpu;
    }
  }
  return ok;
}

void BM_LengthChangingOggEdit(benchmark::State& state) {
  const Track& t = kOggTracks[state.range(0)];
  Scratch scratch;
  const std::string bytes = t.make(t.size);
  const stdfs::path ours = scratch.dir() / (std::string("ours-") + t.name);
  const stdfs::path theirs = scratch.dir() / (std::string("taglib-") + t.name);
  bench::write_all(ours, bytes);
  bench::write_all(theirs, bytes);
  if (bytes.empty() || !our_save(ours, t.type, 0).ok() || !taglib_save_and_sync(theirs, 0) ||
      !flushed(ours)) {
    state.SkipWithError("the track could not be made or saved");
    return;
  }
  Totals totals;
  int i = 1;
  for (auto _ : state) {
    if (!round(t, ours, theirs, i++, totals, state)) {
      state.SkipWithError("a save failed");
      return;
    }
  }
  totals.report(state, t, bytes.size());
}
BENCHMARK(BM_LengthChangingOggEdit)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(30);

void BM_FirstEditOfAnUnpaddedFile(benchmark::State& state) {
  const Track& t = kUnpaddedTracks[state.range(0)];
  Scratch scratch;
  const std::string bytes = t.make(t.size);
  if (bytes.empty()) {
    state.SkipWithError("the track could not be made");
    return;
  }
  const stdfs::path ours = scratch.dir() / (std::string("ours-") + t.name);
  const stdfs::path theirs = scratch.dir() / (std::string("taglib-") + t.name);
  Totals totals;
  int i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bench::write_all(ours, bytes);
    bench::write_all(theirs, bytes);
    const bool ready = flushed(ours) && flushed(theirs);
    state.ResumeTiming();
    if (!ready || !round(t, ours, theirs, i++, totals, state)) {
      state.SkipWithError("a save failed");
      return;
    }
  }
  totals.report(state, t, bytes.size());
}
BENCHMARK(BM_FirstEditOfAnUnpaddedFile)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);

}  // namespace vedided::bench::length_change
