// What the size of its folder costs a whole-file tag save: a tag that grows past its padding on a
// 4 MiB FLAC (the file is rewritten through a temporary and renamed) in a folder of 100 files and
// in one of 20,000 files, and a bare copy of the same bytes into a new file with its fsync in the
// large folder (the floor of any whole-file rewrite), measured in the same iterations, in turns so
// that each comes first as often as the others. The first save in each folder, which sweeps it of
// dead temporaries once per run, is timed apart. Then the writer alone (fs::atomic_write_file of
// the same 4 MiB) against the same bare copy, in the large folder, without the tag library's work.
// Counters are milliseconds per save and the ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench_files.h"
#include "common/fs.h"
#include "tags/tag_writer.h"

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vedided::bench::bare_copy;
using vedided::bench::ms_since;
using vedided::bench::Scratch;
using namespace vedided;

constexpr size_t kFileSize = 4 << 20;

// A folder holding `files` small files beside the track.
stdfs::path folder_of(const Scratch& scratch, const char* name, int files) {
  const stdfs::path dir = scratch.dir() / name;
  stdfs::create_directories(dir);
  for (int i = 0; i < files; ++i) {
    bench::write_all(dir / ("track-" + std::to_string(i) + ".flac"), "x");
  }
  return dir;
}

// A save of a tag that grows past the padding of the fresh copy `bytes` at `path`: the whole-file
// route, in the library rooted at the scratch folder above the track's folder. Only the save is
// timed.
Status timed_grow(const stdfs::path& path, const std::string& bytes, double& ms) {
  bench::write_all(path, bytes);
  tags::TagEdit grow;
  tags::set_tag_text(grow, tags::ItemKey::kTrackTitle, std::string(20000, 'g'));
  const auto start = Clock::now();
  Status s = tags::save_tag_to_file(grow, tags::FileType::kFlac, path.parent_path().parent_path(),
                                    path, tags::taglib_tag_writer());
  ms = ms_since(start);
  return s;
}

void BM_WholeFileSaveByFolderSize(benchmark::State& state) {
  Scratch scratch;
  const std::string bytes = bench::grown_fixture("tagged.flac", kFileSize);
  const stdfs::path small = folder_of(scratch, "small", 100) / "song.flac";
  const stdfs::path large = folder_of(scratch, "large", 20000) / "song.flac";
  double first_small_ms = 0, first_large_ms = 0;
  if (!timed_grow(small, bytes, first_small_ms).ok() ||
      !timed_grow(large, bytes, first_large_ms).ok()) {
    state.SkipWithError("the first save failed");
    return;
  }
  double small_ms = 0, large_ms = 0, copy_ms = 0;
  int round = 0;
  for (auto _ : state) {
    double one_small = 0, one_large = 0, one_copy = 0;
    Status s;
    bool copied = true;
    // The three in turns, each first as often as the others: none pays for what the journal
    // still holds of the one before.
    for (int k = 0; k < 3 && s.ok() && copied; ++k) {
      switch ((round + k) % 3) {
        case 0:
          s = timed_grow(large, bytes, one_large);
          break;
        case 1:
          s = timed_grow(small, bytes, one_small);
          break;
        default: {
          const auto start = Clock::now();
          copied = bare_copy(small, large.parent_path() / "copy.flac");
          one_copy = ms_since(start);
        }
      }
    }
    ++round;
    if (!s.ok() || !copied) {
      state.SkipWithError(s.ok() ? "bare copy failed" : s.error().c_str());
      break;
    }
    small_ms += one_small;
    large_ms += one_large;
    copy_ms += one_copy;
    state.SetIterationTime(one_large / 1000);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["small_ms"] = small_ms / n;
  state.counters["large_ms"] = large_ms / n;
  state.counters["bare_copy_ms"] = copy_ms / n;
  state.counters["large_vs_small"] = large_ms / small_ms;
  state.counters["large_vs_copy"] = large_ms / copy_ms;
  state.counters["first_small_ms"] = first_small_ms;
  state.counters["first_large_ms"] = first_large_ms;
}
BENCHMARK(BM_WholeFileSaveByFolderSize)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(40);

void BM_WriterAloneAgainstBareCopy(benchmark::State& state) {
  Scratch scratch;
  const std::string bytes = bench::grown_fixture("tagged.flac", kFileSize);
  const stdfs::path large = folder_of(scratch, "large", 20000) / "song.flac";
  bench::write_all(large, bytes);
  if (!fs::atomic_write_file(large, bytes, vedided::fs::system_env())
           .ok()) {  // the run's first write there sweeps it
    state.SkipWithError("the first write failed");
    return;
  }
  double writer_ms = 0, copy_ms = 0;
  int round = 0;
  for (auto _ : state) {
    double one = 0;
    Status s;
    bool copied = true;
    for (int k = 0; k < 2; ++k) {  // in turns, each first as often as the other
      const auto start = Clock::now();
      if ((round + k) % 2 == 0) {
        s = fs::atomic_write_file(large, bytes, vedided::fs::system_env());
        one = ms_since(start);
      } else {
        copied = bare_copy(large, large.parent_path() / "copy.flac");
        copy_ms += ms_since(start);
      }
    }
    ++round;
    if (!s.ok() || !copied) {
      state.SkipWithError(s.ok() ? "bare copy failed" : s.error().c_str());
      break;
    }
    writer_ms += one;
    state.SetIterationTime(one / 1000);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["writer_ms"] = writer_ms / n;
  state.counters["bare_copy_ms"] = copy_ms / n;
  state.counters["writer_vs_copy"] = writer_ms / copy_ms;
}
BENCHMARK(BM_WriterAloneAgainstBareCopy)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(40);

}  // namespace
