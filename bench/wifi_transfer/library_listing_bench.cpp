// The library listing offered to the phone (the reply text of wifi_get_library_files) and the
// existing-file check over a generated library of 50,000 files in 500 folders, warm caches, one
// thread.
#include <benchmark/benchmark.h>

#include <stdlib.h>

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

void BM_ListingReply(benchmark::State& state) {
  const std::string& root = library();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto files = vedided::wifi::list_library_files(root, std::nullopt);
    if (!files) state.SkipWithError(files.error().c_str());
    std::string reply = vedided::wifi::serialize_file_list(*files);
    bytes = reply.size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["files"] = kFolders * kFilesPerFolder + 1;
  state.counters["reply_MB"] = static_cast<double>(bytes) / 1e6;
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
