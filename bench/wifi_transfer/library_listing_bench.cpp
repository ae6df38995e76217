// The library listing offered to the phone (the reply text of wifi_get_library_files) and the
// existing-file check over a generated library of 50,000 files in 500 folders, warm caches, one
// thread. The listing also reports its ratio to `find ROOT | sort` on the same tree, measured in
// the same run (best run against best run, so that a loaded machine hurts both alike).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "wifi_transfer/library_listing.h"

namespace {

namespace stdfs = std::filesystem;

constexpr int kFolders = 500;
constexpr int kFilesPerFolder = 100;

const std::string& library() {
  static const std::string root = [] {
    std::string tmpl = (stdfs::temp_directory_path() / "vedided-wifi-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    for (int d = 0; d < kFolders; ++d) {
      const stdfs::path folder = stdfs::path(tmpl) / ("Artist " + std::to_string(d)) / "Album";
      stdfs::create_directories(folder);
      for (int f = 0; f < kFilesPerFolder; ++f) {
        const char* ext = f % 10 == 0 ? ".lrc" : (f % 3 == 0 ? ".flac" : ".mp3");
        std::ofstream(folder / ("Track " + std::to_string(f) + ext)) << "x";
      }
      std::ofstream(folder / "cover.jpg") << "x";
    }
    stdfs::create_directories(stdfs::path(tmpl) / "_data");
    std::ofstream(stdfs::path(tmpl) / "_data" / "library.json") << "{}";
    std::atexit([] { stdfs::remove_all(library()); });
    return tmpl;
  }();
  return root;
}

using Clock = std::chrono::steady_clock;

double millis_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The floor: the same tree walked and its paths sorted by the system's tools, best of `runs`.
double best_find_sort_ms(const std::string& root, int runs) {
  const std::string command = "find '" + root + "' | sort > /dev/null";
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point start = Clock::now();
    if (std::system(command.c_str()) != 0) return 0;
    best = std::min(best, millis_since(start));
  }
  return best;
}

void BM_ListingReply(benchmark::State& state) {
  const std::string& root = library();
  std::size_t bytes = 0;
  double best = 1e300;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    auto files = vedided::wifi::list_library_files(root, std::nullopt);
    if (!files) state.SkipWithError(files.error().c_str());
    std::string reply = vedided::wifi::serialize_file_list(*files);
    bytes = reply.size();
    benchmark::DoNotOptimize(reply);
    best = std::min(best, millis_since(start));
  }
  const double floor = best_find_sort_ms(root, 5);
  state.counters["files"] = kFolders * kFilesPerFolder + 1;
  state.counters["reply_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["best_ms"] = best;
  state.counters["find_sort_ms"] = floor;
  state.counters["ratio"] = floor > 0 ? best / floor : 0;
}
BENCHMARK(BM_ListingReply)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

void BM_ExistingFiles(benchmark::State& state) {
  const std::string& root = library();
  std::vector<std::string> asked;
  for (int i = 0; i < 2000; ++i) asked.push_back("Phone/Track " + std::to_string(i % 150) + ".mp3");
  for (auto _ : state) {
    benchmark::DoNotOptimize(vedided::wifi::check_existing_files(root, asked));
  }
}
BENCHMARK(BM_ExistingFiles)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

}  // namespace
