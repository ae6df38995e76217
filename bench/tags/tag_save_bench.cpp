// The cost of a safe tag write, measured in the same run as what it is compared with:
// - BM_TagWriteAgainstBareLoop: save_tag_to_file against a bare TagLib loop (open by path, set the
//   title, save in place, no flush) on the same 4 MiB file of each format, the title alternating
//   between two lengths. Our write is timed on a file system whose fsync does nothing, so that
//   the ratio compares the same work; the fsync is then timed apart on the real file system.
// - BM_WholeFileAgainstInPlaceAndBareCopy: on a 4 MiB FLAC, a tag that grows past its padding
//   (the file is rewritten through a temporary and renamed), a tag that fits (written in place),
//   and a bare copy of the same bytes into a new file with its fsync (the floor of any whole-file
//   rewrite). Counters are milliseconds per file and the ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench_files.h"
#include "common/fs.h"
#include "tags/tag_writer.h"
#include "title_saves.h"

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vedided::bench::bare_copy;
using vedided::bench::bare_taglib_title;
using vedided::bench::ms_since;
using vedided::bench::Scratch;
using vedided::bench::title_edit;
using namespace vedided;

constexpr size_t kFileSize = 4 << 20;

// The system's file system with fsync doing nothing.
class NoSyncEnv final : public fs::ForwardingEnv {
 public:
  NoSyncEnv() : ForwardingEnv(fs::system_env()) {}
  int sync(int) override { return 0; }
};

// Ends the run on a failed step (ours, then the floor's); else `one_ms` is the iteration's time.
bool counted(benchmark::State& state, const Status& ours, bool floor_ok, const char* floor_failed,
             double one_ms, double& total_ms) {
  if (!ours.ok() || !floor_ok) {
    state.SkipWithError(ours.ok() ? floor_failed : ours.error().c_str());
    return false;
  }
  total_ms += one_ms;
  state.SetIterationTime(one_ms / 1000);
  return true;
}

const char* const kFormats[] = {"tagged.mp3", "tagged.flac", "tagged.ogg", "tagged.opus",
                                "tagged.m4a"};

void BM_TagWriteAgainstBareLoop(benchmark::State& state) {
  Scratch scratch;
  const std::string name = kFormats[state.range(0)];
  const std::string bytes = bench::grown_fixture(name, kFileSize);
  const stdfs::path ours = scratch.dir() / ("ours-" + name);
  const stdfs::path bare = scratch.dir() / ("bare-" + name);
  bench::write_all(ours, bytes);
  bench::write_all(bare, bytes);
  const auto type = tags::file_type_of(ours);
  NoSyncEnv no_sync;
  tags::TaglibTagWriter unsynced(no_sync);
  double ours_ms = 0, bare_ms = 0, synced_ms = 0;
  int synced = 0;
  int i = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    Status s = tags::save_tag_to_file(title_edit(i), *type, ours.parent_path(), ours, unsynced);
    const double one = ms_since(start);
    start = Clock::now();
    const bool bare_ok = bare_taglib_title(bare, i);
    bare_ms += ms_since(start);
    ++i;
    if (i % 16 == 1) {
      // Now and then the same write with its fsync, for the flush's own cost.
      start = Clock::now();
      if (s.ok())
        s = tags::save_tag_to_file(title_edit(i), *type, ours.parent_path(), ours,
                                   tags::taglib_tag_writer());
      synced_ms += ms_since(start);
      ++synced;
      (void)bare_taglib_title(bare, i);
      ++i;
    }
    if (!counted(state, s, bare_ok, "bare TagLib save failed", one, ours_ms)) break;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours_ms / n;
  state.counters["bare_ms"] = bare_ms / n;
  state.counters["ratio"] = ours_ms / bare_ms;
  state.counters["fsync_ms"] = synced_ms / synced - ours_ms / n;
  state.SetLabel(name);
}
// The formats written in place get more rounds: each costs a fraction of a millisecond.
BENCHMARK(BM_TagWriteAgainstBareLoop)
    ->Arg(0)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1000);
BENCHMARK(BM_TagWriteAgainstBareLoop)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(40);

void BM_WholeFileAgainstInPlaceAndBareCopy(benchmark::State& state) {
  Scratch scratch;
  const std::string bytes = bench::grown_fixture("tagged.flac", kFileSize);
  const stdfs::path grown = scratch.dir() / "grown.flac";
  const stdfs::path fitted = scratch.dir() / "fitted.flac";
  bench::write_all(fitted, bytes);
  double whole_ms = 0, in_place_ms = 0, copy_ms = 0;
  int i = 0;
  for (auto _ : state) {
    bench::write_all(grown, bytes);
    tags::TagEdit grow;
    tags::set_tag_text(grow, tags::ItemKey::kTrackTitle, std::string(20000, 'g'));
    auto start = Clock::now();
    Status s = tags::save_tag_to_file(grow, tags::FileType::kFlac, grown.parent_path(), grown,
                                      tags::taglib_tag_writer());
    const double one = ms_since(start);
    start = Clock::now();
    if (s.ok())
      s = tags::save_tag_to_file(title_edit(i++), tags::FileType::kFlac, fitted.parent_path(),
                                 fitted, tags::taglib_tag_writer());
    in_place_ms += ms_since(start);
    start = Clock::now();
    const bool copied = bare_copy(fitted, scratch.dir() / "copy.flac");
    copy_ms += ms_since(start);
    if (!counted(state, s, copied, "bare copy failed", one, whole_ms)) break;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["whole_ms"] = whole_ms / n;
  state.counters["in_place_ms"] = in_place_ms / n;
  state.counters["bare_copy_ms"] = copy_ms / n;
  state.counters["whole_vs_copy"] = whole_ms / copy_ms;
  state.counters["whole_vs_in_place"] = whole_ms / in_place_ms;
}
BENCHMARK(BM_WholeFileAgainstInPlaceAndBareCopy)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(30);

}  // namespace
