// One read-modify-write cycle of a 50,000-track library.json (about 34 MB), as a track edit does
// it: take the library's lock, load the cache, change one record, rebuild the acoustic-id index,
// write the file back atomically. Reports the file size and the process's peak memory against it.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/digest.h"
#include "common/fs.h"
#include "library/cache_store.h"
#include "library/library_lock.h"

namespace {

namespace stdfs = std::filesystem;
using vedided::library::LibraryCacheV2;
using vedided::library::TrackV2;

constexpr int kTracks = 50000;

// A track as the scan makes it: tags (some Chinese), hashes, duration and bit rate.
TrackV2 make_track(int i) {
  TrackV2 t;
  const std::string artist = "Artist " + std::to_string(i % 997) + " 乐队";
  const std::string album = "Album " + std::to_string(i % 4093);
  const std::string title = "歌曲 Title " + std::to_string(i);
  t.name = artist + " - " + title + ".flac";
  t.rel_path = artist + "/" + album + "/" + t.name;
  t.abs_path = "/home/me/Music/" + t.rel_path;
  t.id = vedided::md5_hex(t.rel_path);
  t.size = 20000000 + static_cast<std::uint64_t>(i) * 137;
  t.last_modified = 1700000000000 + static_cast<std::uint64_t>(i) * 1000;
  t.file_hash = vedided::sha256_hex(t.rel_path);
  t.acoust_id = vedided::sha256_hex("acoustic " + std::to_string(i % 45000));
  t.duration = 180.0 + (i % 240) + 0.25;
  t.format = "flac";
  t.bitrate = 900 + static_cast<std::uint32_t>(i % 100);
  t.title = title;
  t.artist = artist;
  t.album = album;
  t.year = std::to_string(1980 + i % 45);
  t.genre = i % 2 ? "Pop" : "流行";
  t.track_number = static_cast<std::uint32_t>(i % 20 + 1);
  t.source = "scanned";
  t.version = 2;
  t.system_modified_at = t.last_modified;
  t.has_lyric = i % 3 == 0;
  return t;
}

// Writes the library one record at a time, so that making it costs little memory.
std::uintmax_t make_library(const stdfs::path& root) {
  stdfs::create_directories(root / "_data");
  std::ofstream out(vedided::library::library_cache_path(root), std::ios::binary);
  out << R"({"version":2,"lastScan":1700000000000,"tracks":[)";
  std::string buf;
  for (int i = 0; i < kTracks; ++i) {
    buf.clear();
    if (i > 0) buf += ',';
    make_track(i).serialize(buf);
    out << buf;
  }
  out << "]}";
  out.close();
  return stdfs::file_size(vedided::library::library_cache_path(root));
}

double peak_rss_bytes() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) * 1024.0;
}

// Loads the cache, retitles one track, rebuilds the index and writes the file back, under the lock.
vedided::Status cycle(const stdfs::path& root, int edit) {
  auto guard = vedided::library::library_lock(root);
  auto loaded = vedided::library::load_library_cache(root);
  if (!loaded.ok()) return vedided::Error{loaded.error()};
  if (!loaded->has_value()) return vedided::Error{"no cache"};
  LibraryCacheV2& cache = **loaded;
  cache.tracks[static_cast<std::size_t>(edit) * 7919 % cache.tracks.size()].title = "改过的标题";
  vedided::library::rebuild_acoust_index(cache);
  return vedided::library::write_library_cache(vedided::library::library_cache_path(root), cache);
}

void BM_LoadModifyWriteBack(benchmark::State& state) {
  const stdfs::path root =
      stdfs::temp_directory_path() / ("vedided-library-bench-" + std::to_string(::getpid()));
  const double file_size = static_cast<double>(make_library(root));
  int edit = 0;
  vedided::Status warm = cycle(root, edit++);  // one untimed cycle first
  for (auto _ : state) {
    if (!warm.ok()) break;
    warm = cycle(root, edit++);
  }
  if (!warm.ok()) state.SkipWithError(warm.error().c_str());
  const double peak = peak_rss_bytes();
  state.counters["file_MB"] = file_size / 1e6;
  state.counters["peak_rss_MB"] = peak / 1e6;
  state.counters["peak_per_file"] = peak / file_size;
  std::error_code ec;
  stdfs::remove_all(root, ec);
}
BENCHMARK(BM_LoadModifyWriteBack)->Unit(benchmark::kMillisecond)->Iterations(5);

// The steps of the cycle one by one: reading the bytes, parsing them, writing the text, and the
// atomic replacement of the file.
class Steps : public benchmark::Fixture {
 public:
  void SetUp(benchmark::State&) override {
    root_ = stdfs::temp_directory_path() / ("vedided-library-steps-" + std::to_string(::getpid()));
    make_library(root_);
    path_ = vedided::library::library_cache_path(root_);
  }
  void TearDown(benchmark::State&) override {
    std::error_code ec;
    stdfs::remove_all(root_, ec);
  }

 protected:
  stdfs::path root_;
  stdfs::path path_;
};

BENCHMARK_DEFINE_F(Steps, ReadBytes)(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vedided::fs::read_file(path_));
}
BENCHMARK_DEFINE_F(Steps, Parse)(benchmark::State& state) {
  const std::string text = *vedided::fs::read_file(path_);
  for (auto _ : state) benchmark::DoNotOptimize(LibraryCacheV2::deserialize(text));
}
BENCHMARK_DEFINE_F(Steps, Serialize)(benchmark::State& state) {
  const LibraryCacheV2 cache = *LibraryCacheV2::deserialize(*vedided::fs::read_file(path_));
  for (auto _ : state) {
    std::string out;
    cache.serialize(out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK_DEFINE_F(Steps, AtomicWrite)(benchmark::State& state) {
  const std::string text = *vedided::fs::read_file(path_);
  for (auto _ : state) benchmark::DoNotOptimize(vedided::fs::atomic_write_file(path_, text));
}
BENCHMARK_REGISTER_F(Steps, ReadBytes)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_REGISTER_F(Steps, Parse)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_REGISTER_F(Steps, Serialize)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_REGISTER_F(Steps, AtomicWrite)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// By default freed memory stays with the allocator between iterations, so that the figures measure
// the cycle rather than the kernel's first touch of fresh pages (costly on some virtual machines).
// --cold_pages keeps the allocator's defaults (every iteration maps and faults in new pages).
int main(int argc, char** argv) {
  bool cold = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--cold_pages") == 0) {
      cold = true;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  }
  if (!cold) {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 256 << 20);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
