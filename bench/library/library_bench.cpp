// One read-modify-write cycle of a 50,000-track library.json (about 41 MB), as a track edit does
// it: take the library's lock, load the cache, change one record, rebuild the acoustic-id index,
// write the file back atomically. Reports the file size and the peak memory against it, both in
// this process (the allocator keeping freed memory between iterations) and in a fresh process
// per run, which is what a user's first edit after start meets.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/digest.h"
#include "common/fs.h"
#include "library/cache_update.h"
#include "library/data_paths.h"
#include "support/generated_library.h"
#include "support/warm_allocator_main.h"

namespace {

namespace stdfs = std::filesystem;
using vedided::library::LibraryCacheV2;
using vedided::library::TrackV2;

constexpr int kTracks = 50000;

using vedided::bench::make_library;

// User and system time of this process so far, in milliseconds.
double cpu_ms() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
         (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

double peak_rss_bytes() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) * 1024.0;
}

stdfs::path bench_root(const char* what) {
  return stdfs::temp_directory_path() /
         ("vedided-library-" + std::string(what) + "-" + std::to_string(::getpid()));
}

// Loads the cache, retitles one track, rebuilds the index and writes the file back, under the lock.
vedided::Status cycle(const stdfs::path& root, int edit) {
  vedided::library::LibraryCacheCycle cycle(
      vedided::library::LibraryFolder::open_text(root, vedided::fs::system_env()));
  auto loaded = cycle.read();
  if (!loaded.ok()) return vedided::Error{loaded.error()};
  if (!loaded->has_value()) return vedided::Error{"no cache"};
  LibraryCacheV2& cache = **loaded;
  cache.tracks[static_cast<std::size_t>(edit) * 7919 % cache.tracks.size()].title = "改过的标题";
  vedided::library::rebuild_acoust_index(cache);
  return cycle.write(cache);
}

void BM_LoadModifyWriteBack(benchmark::State& state) {
  const stdfs::path root = bench_root("bench");
  (void)make_library(root);
  int edit = 0;
  vedided::Status warm = cycle(root, edit++);  // one untimed cycle first
  // The file as a cycle writes it, with its acoustic-id index.
  const double file_size =
      static_cast<double>(stdfs::file_size(vedided::library::library_cache_path(root)));
  for (auto _ : state) {
    if (!warm.ok()) break;
    warm = cycle(root, edit++);
  }
  if (!warm.ok()) state.SkipWithError(warm.error().c_str());
  const double peak = peak_rss_bytes();
  state.SetBytesProcessed(static_cast<std::int64_t>(file_size) * state.iterations());
  state.counters["file_MB"] = file_size / 1e6;
  state.counters["peak_rss_MB"] = peak / 1e6;
  state.counters["peak_per_file"] = peak / file_size;
  std::error_code ec;
  stdfs::remove_all(root, ec);
}
BENCHMARK(BM_LoadModifyWriteBack)->Unit(benchmark::kMillisecond)->Iterations(5);

// The child's side of BM_ColdProcessCycle: one cycle in this fresh process, with the allocator's
// defaults; prints the cycle's wall and CPU milliseconds and the process's peak memory in bytes.
int run_one_cycle(const char* root, int edit) {
  const double cpu_start = cpu_ms();
  const auto start = std::chrono::steady_clock::now();
  vedided::Status done = cycle(root, edit);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const double cpu = cpu_ms() - cpu_start;
  if (!done.ok()) {
    std::fprintf(stderr, "cycle failed: %s\n", done.error().c_str());
    return 1;
  }
  std::printf("%.3f %.3f %.0f\n", ms, cpu, peak_rss_bytes());
  return 0;
}

struct ColdFigures {
  double wall_ms = 0;
  double cpu_ms = 0;
  double peak_bytes = 0;
};

// Runs one cycle in a fresh process (this program again) and reads its figures back.
bool cold_cycle(const stdfs::path& root, int edit, ColdFigures& out) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  const std::string root_arg = "--cycle_once=" + root.string();
  const std::string edit_arg = std::to_string(edit);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execl("/proc/self/exe", "library_bench", root_arg.c_str(), edit_arg.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  char buf[128] = {};
  std::size_t used = 0;
  while (used + 1 < sizeof buf) {
    const ssize_t n = ::read(fds[0], buf + used, sizeof buf - 1 - used);
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fds[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
         std::sscanf(buf, "%lf %lf %lf", &out.wall_ms, &out.cpu_ms, &out.peak_bytes) == 3;
}

// The cycle as a user's first edit after start meets it: a fresh process, so every page that the
// cycle uses is touched for the first time. Each repetition is one process; read the medians. The
// time is the cycle's wall time; cpu_ms its user and system time (the part a loaded machine does
// not stretch).
// The library of BM_ColdProcessCycle, made once for all its repetitions and removed at exit.
struct ColdLibrary {
  stdfs::path root = bench_root("cold");
  ~ColdLibrary() {
    std::error_code ec;
    stdfs::remove_all(root, ec);
  }
};

void BM_ColdProcessCycle(benchmark::State& state) {
  static const ColdLibrary library;
  const stdfs::path& root = library.root;
  static const double file_size = [&root] {
    (void)make_library(root);
    (void)cycle(root, 0);  // the file as a cycle writes it, with its acoustic-id index
    return static_cast<double>(stdfs::file_size(vedided::library::library_cache_path(root)));
  }();
  static int edit = 1;
  ColdFigures figures;
  for (auto _ : state) {
    if (!cold_cycle(root, edit++, figures)) {
      state.SkipWithError("the child process failed");
      break;
    }
    state.SetIterationTime(figures.wall_ms / 1000.0);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(file_size) * state.iterations());
  state.counters["file_MB"] = file_size / 1e6;
  state.counters["cpu_ms"] = figures.cpu_ms;
  state.counters["peak_rss_MB"] = figures.peak_bytes / 1e6;
  state.counters["peak_per_file"] = figures.peak_bytes / file_size;
}
BENCHMARK(BM_ColdProcessCycle)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The steps of the cycle one by one, in MB/s of the file: reading the bytes, parsing them, making
// the text in memory, writing it straight to the file as it is made (what a cache cycle's write
// does), and the atomic replacement of the file with text already made.
class Steps : public benchmark::Fixture {
 public:
  void SetUp(benchmark::State&) override {
    root_ = bench_root("steps");
    size_ = static_cast<std::int64_t>(make_library(root_));
    path_ = vedided::library::library_cache_path(root_);
  }
  void TearDown(benchmark::State& state) override {
    state.SetBytesProcessed(size_ * state.iterations());
    std::error_code ec;
    stdfs::remove_all(root_, ec);
  }

 protected:
  stdfs::path root_;
  stdfs::path path_;
  std::int64_t size_ = 0;
};

BENCHMARK_DEFINE_F(Steps, ReadBytes)(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(
        vedided::fs::read_file_buffer(path_, vedided::library::kMaxLibraryCacheBytes));
}
BENCHMARK_DEFINE_F(Steps, Parse)(benchmark::State& state) {
  const vedided::fs::FileBuffer text =
      vedided::fs::read_file_buffer(path_, vedided::library::kMaxLibraryCacheBytes).value();
  for (auto _ : state) {
    benchmark::DoNotOptimize(LibraryCacheV2::deserialize_nul_terminated(text.view()));
  }
}
BENCHMARK_DEFINE_F(Steps, Serialize)(benchmark::State& state) {
  const LibraryCacheV2 cache = *LibraryCacheV2::deserialize(*vedided::fs::read_file(path_));
  for (auto _ : state) {
    std::string out;
    cache.serialize(out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK_DEFINE_F(Steps, StreamWrite)(benchmark::State& state) {
  const LibraryCacheV2 cache = *LibraryCacheV2::deserialize(*vedided::fs::read_file(path_));
  for (auto _ : state) {
    vedided::library::LibraryCacheCycle cycle(
        vedided::library::LibraryFolder::open_text(root_, vedided::fs::system_env()));
    benchmark::DoNotOptimize(cycle.write(cache));
  }
}
BENCHMARK_DEFINE_F(Steps, AtomicWrite)(benchmark::State& state) {
  const std::string text = *vedided::fs::read_file(path_);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        vedided::fs::atomic_write_file(path_, text, vedided::fs::system_env()));
}
BENCHMARK_REGISTER_F(Steps, ReadBytes)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_REGISTER_F(Steps, Parse)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_REGISTER_F(Steps, Serialize)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_REGISTER_F(Steps, StreamWrite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_REGISTER_F(Steps, AtomicWrite)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// --cold_pages: see support/warm_allocator_main.h. BM_ColdProcessCycle's processes always run
// with the allocator's defaults ("--cycle_once=ROOT EDIT").
int main(int argc, char** argv) {
  if (argc == 3 && std::strncmp(argv[1], "--cycle_once=", 13) == 0) {
    return run_one_cycle(argv[1] + 13, std::atoi(argv[2]));
  }
  return vedided::bench::run_with_warm_allocator(argc, argv);
}
