// Tag reads per second over 10,000 small files in the page cache: read_track_tags against a bare
// TagLib loop that only opens each file and reads its title, on one thread and on all cores.
#include <benchmark/benchmark.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <stdlib.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "tags/track_tags.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 10000;

// Copies of the tagged fixtures of the seven scanned formats, made once per run.
class Library {
 public:
  Library() {
    std::string pattern = (fs::temp_directory_path() / "vedided-tagbench-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    const char* sources[] = {"tagged.mp3", "tagged.aac",  "tagged.m4a", "tagged.flac",
                             "tagged.ogg", "tagged.opus", "tagged.wav"};
    const fs::path fixtures = fs::path(VEDIDED_FIXTURES_DIR) / "tags";
    for (int i = 0; i < kFiles; ++i) {
      // The index picks the format in turn, so the formats stay mixed along the list: file 9 is 9
      // % 7 = 2, a copy of tagged.m4a named f9.m4a. The extension is kept because TagLib's FileRef
      // goes by it to choose a parser.
      const fs::path source = fixtures / sources[i % 7];
      fs::path to = dir_ / ("f" + std::to_string(i) + source.extension().string());
      fs::copy_file(source, to);
      paths_.push_back(to);
    }
  }
  ~Library() { fs::remove_all(dir_); }
  const std::vector<fs::path>& paths() const { return paths_; }

 private:
  fs::path dir_;
  std::vector<fs::path> paths_;
};

// Built on the first call and shared by both benchmarks. run() calls it ahead of its timing loop,
// so the copying is not measured; the folder is removed at program exit.
const Library& library() {
  static Library lib;
  return lib;
}

size_t read_with_facade(const fs::path& p) {
  vedided::tags::TrackTags t = vedided::tags::read_track_tags(p);
  return t.title ? t.title->size() : 0;
}

size_t read_bare(const fs::path& p) {
  // Audio properties are left out so that the baseline pays for the tag alone.
  TagLib::FileRef ref(p.c_str(), /*readAudioProperties=*/false);
  if (ref.isNull() || !ref.tag()) return 0;
  return ref.tag()->title().size();
}

template <size_t (*Read)(const fs::path&)>
void run(benchmark::State& state) {
  const auto& paths = library().paths();
  const bool parallel = state.range(0) != 0;
  const int threads = parallel ? static_cast<int>(std::thread::hardware_concurrency()) : 1;
  // The cap holds only while this object lives, so it must outlive the timing loop.
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  for (auto _ : state) {
    size_t sum = 0;
    if (parallel) {
      // Relaxed additions are enough: only the total matters, and parallel_for returns after every
      // addition is done, before the load.
      std::atomic<size_t> total{0};
      tbb::parallel_for(size_t{0}, paths.size(), [&](size_t i) {
        total.fetch_add(Read(paths[i]), std::memory_order_relaxed);
      });
      sum = total.load();
    } else {
      for (const auto& p : paths) sum += Read(p);
    }
    if (sum == 0) state.SkipWithError("no title was read");
    benchmark::DoNotOptimize(sum);
  }
  // Each iteration reads the whole list, so the reported rate is files per second.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
  state.counters["threads"] = threads;
}

void BM_ReadTrackTags(benchmark::State& state) { run<read_with_facade>(state); }
void BM_BareTagLibTitle(benchmark::State& state) { run<read_bare>(state); }

// Wall time is needed because TBB's workers do part of the reading, which the main thread's CPU
// time would miss.
BENCHMARK(BM_ReadTrackTags)
    ->ArgName("all_cores")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BareTagLibTitle)
    ->ArgName("all_cores")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// Defines main, so only one of the files linked into a program may hold it.
BENCHMARK_MAIN();
