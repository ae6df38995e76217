// The fingerprint cache of a 3,000-track library (about four minutes of audio per track, ~15.6
// codes per second): parsing and writing its text, and the store's whole load and save, in MB/s
// of the pretty file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/json/json.h"
#include "library/duplicate_stores/fingerprint_cache.h"

namespace vedided::library {
namespace {

// Measures JSON parsing and writing in memory, then the same work through the store on disk. The
// benchmarks share one generated cache and its pretty text, each built once on first use and
// constant afterwards. The disk benchmarks write that text into a temporary library folder before
// calling the store, and mute stdout while it runs. The text's size is also the base of every byte
// rate.
constexpr std::size_t kTracks = 3000;

// One generator feeds the records in sequence, so equal seeds give equal records, and a shorter
// run with the same seed is a prefix of a longer one.
std::vector<FingerprintData> make_records(std::size_t count, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<FingerprintData> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    FingerprintData& d = out[i];
    char hash[65];
    for (int k = 0; k < 64; ++k) hash[k] = "0123456789abcdef"[rng() & 15];
    hash[64] = 0;
    d.file_hash = hash;
    for (int k = 0; k < 64; ++k) hash[k] = "0123456789abcdef"[rng() & 15];
    d.acoust_id = hash;
    // Ranges from 120 to 359.999 s, in millisecond steps.
    d.duration = 120.0 + static_cast<double>(rng() % 240000) / 1000.0;
    // One code per 1024 samples at 16000 per second, rounded down: 240 s gives 3750 codes.
    d.fingerprint.resize(static_cast<std::size_t>(d.duration * 16000.0 / 1024.0));
    for (auto& c : d.fingerprint) c = static_cast<std::uint32_t>(rng() & 0x7fff);
  }
  return out;
}

const FingerprintCache& cache() {
  static const FingerprintCache c{2, 1700000000000, make_records(kTracks, 42)};
  return c;
}

const std::string& cache_text() {
  static const std::string t = json::write_text(cache(), json::Layout::kPretty);
  return t;
}

// Sends the store's stdout lines to /dev/null while alive.
class QuietStdout {
 public:
  // Flushing first sends text already buffered to the real stdout; after the switch it would be
  // lost.
  QuietStdout() {
    std::fflush(stdout);
    saved_ = ::dup(1);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 1);
    ::close(null_fd);
  }
  // The muted lines may still sit in the stdio buffer, so they are flushed before descriptor 1 is
  // restored; otherwise they would appear on the console.
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }

 private:
  int saved_;
};

// The path depends on the process id alone, so two instances alive at once would share a folder
// and the first destroyed would delete it for both.
struct Library {
  Library() {
    root =
        std::filesystem::temp_directory_path() / ("vedided-fp-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "_data");
  }
  ~Library() { std::filesystem::remove_all(root); }
  std::filesystem::path root;
};

void BM_ParseText(benchmark::State& state) {
  const std::string& text = cache_text();
  for (auto _ : state) {
    auto parsed = json::read_text<FingerprintCache>(text);
    if (!parsed.ok()) state.SkipWithError(parsed.error().c_str());
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_ParseText)->Unit(benchmark::kMillisecond);

void BM_WriteText(benchmark::State& state) {
  // Builds the cache and its text before timing starts; the loop then measures serialization
  // alone.
  const std::size_t size = cache_text().size();
  for (auto _ : state) {
    std::string text = json::write_text(cache(), json::Layout::kPretty);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_WriteText)->Unit(benchmark::kMillisecond);

// load_fingerprint_cache: read the file, parse it, build the map by file hash.
void BM_LoadStore(benchmark::State& state) {
  Library lib;
  std::FILE* f = std::fopen((lib.root / "_data" / "fingerprints.json").c_str(), "wb");
  std::fwrite(cache_text().data(), 1, cache_text().size(), f);
  std::fclose(f);
  auto no_cache = [](const LibraryFolder&) { return std::optional<std::vector<CacheTrackFile>>(); };
  const LibraryFolder folder = LibraryFolder::open_text(lib.root, fs::system_env());
  for (auto _ : state) {
    QuietStdout quiet;
    FingerprintMap map = load_fingerprint_cache(folder, no_cache);
    // Holds only while the generated file hashes are distinct, since the map is keyed by them.
    if (map.size() != kTracks) state.SkipWithError("wrong size");
    benchmark::DoNotOptimize(map);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * cache_text().size()));
}
BENCHMARK(BM_LoadStore)->Unit(benchmark::kMillisecond);

// save_fingerprint_cache of 30 new records over the 3,000 stored: read, parse, merge, write the
// whole file to a temporary, fsync and rename. Bytes counted: read plus written.
void BM_SaveStore(benchmark::State& state) {
  Library lib;
  const std::string path = (lib.root / "_data" / "fingerprints.json").string();
  // The seed must differ from the cache's 42, or these would equal its first 30 records and
  // nothing would be new.
  const std::vector<FingerprintData> fresh = make_records(30, 7);
  const LibraryFolder folder = LibraryFolder::open_text(lib.root, fs::system_env());
  for (auto _ : state) {
    // Restores the 3,000-record file off the clock, as the previous iteration's save left 30 more
    // in it.
    state.PauseTiming();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(cache_text().data(), 1, cache_text().size(), f);
    std::fclose(f);
    state.ResumeTiming();
    QuietStdout quiet;
    auto n = save_fingerprint_cache(folder, fresh);
    if (!n.ok() || *n != fresh.size()) state.SkipWithError("save failed");
  }
  // Twice the old size approximates read plus written; the 30 added records, about 1%, are not
  // counted.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * cache_text().size() * 2));
}
BENCHMARK(BM_SaveStore)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vedided::library

BENCHMARK_MAIN();
