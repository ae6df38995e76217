// Library scan throughput on generated libraries, with 1, 2, 4 and 8 workers:
//   audio: 2,000 tracks of 30 s in the seven formats (made with the ffmpeg tool at start-up: a
//          pool of distinct encodes, copied to fill the library); a first scan decodes and
//          fingerprints every file, an unchanged rescan does no work.
//   tiny:  50,000 copies of a small tagged MP3 in 250 folders, for the walk, the hash, the tag
//          reading and the reuse of unchanged records; the first scan's fingerprint is a stub
//          so that it measures everything but decoding.
// Counters: files/s, the peak resident memory of the run (the high-water mark is reset before
// each benchmark), the seconds of each step between two boundary events (s_*), and for the audio
// first scan the decode-only time of all files divided by the worker count, and the scan's ratio
// to it. The whole command's rescan also gives its checks, its own write and its reply (c_*,
// medians over the iterations). BM_FileCosts gives, per format, the single-thread milliseconds
// per file of the quick hash, the tag reading, the decoding alone and the whole acoustic
// fingerprint: what a first scan spends beyond decoding. Set VEDIDED_SCAN_BENCH_TRACKS and
// VEDIDED_SCAN_BENCH_TINY to change the sizes, and VEDIDED_SCAN_BENCH_DIR to keep the libraries in
// that folder for the next run (made again only when the sizes differ).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "acoustid/acoust_id.h"
#include "acoustid/audio_decoder.h"
#include "library/cache_store.h"
#include "platform/host.h"
#include "scan/progress.h"
#include "scan/quick_hash.h"
#include "scan/scan_command.h"
#include "scan/scan_driver.h"
#include "scan/scan_env.h"
#include "tags/track_tags.h"

namespace {

namespace fs = std::filesystem;
using vedided::scan::scan_library_v2;
using vedided::scan::ScanEnv;

constexpr int kTrackSeconds = 30;
constexpr int kVariants = 8;  // distinct encodes per format

struct Format {
  const char* ext;
  const char* encoder;
};
const Format kFormats[] = {
    {"mp3", "-c:a libmp3lame -b:a 192k"},
    {"flac", "-c:a flac"},
    {"m4a", "-c:a aac -b:a 192k"},
    {"aac", "-c:a aac -b:a 192k -f adts"},
    {"ogg", "-c:a libvorbis -q:a 5"},
    {"opus", "-c:a libopus -b:a 128k"},
    {"wav", "-c:a pcm_s16le"},
};

fs::path g_dir, g_audio, g_tiny;
std::size_t g_tracks = 2000, g_tiny_files = 50000;
double g_decode_only_seconds = 0;  // decode-only time of every file of the audio library
double g_fingerprint_seconds = 0;  // compute_acoust_id time of every file of the audio library

std::size_t env_size(const char* name, std::size_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != 0 ? std::strtoull(v, nullptr, 10) : fallback;
}

// Runs the commands on `threads` threads at once; false when any failed.
bool run_all(const std::vector<std::string>& commands, unsigned threads) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> ok{true};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (std::size_t i; (i = next++) < commands.size();) {
        if (std::system(commands[i].c_str()) != 0) ok = false;
      }
    });
  }
  for (auto& th : pool) th.join();
  return ok;
}

double fingerprint_seconds(const fs::path& path) {
  const auto start = std::chrono::steady_clock::now();
  auto result = vedided::acoustid::compute_acoust_id(path);
  benchmark::DoNotOptimize(result);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double decode_only_seconds(const fs::path& path) {
  auto decoder = vedided::acoustid::AudioDecoder::open(path);
  if (!decoder.ok()) return 0;
  const auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(decoder.value()->decode_only());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The libraries already made in `g_dir` by an earlier run with the same sizes.
fs::path ready_mark() {
  return g_dir / ("ready-" + std::to_string(g_tracks) + "-" + std::to_string(g_tiny_files));
}

void add_costs(const fs::path& pool) {
  std::map<std::string, std::pair<double, double>> cost;  // per pool file: decode, fingerprint
  for (const auto& entry : fs::directory_iterator(pool)) {
    cost[entry.path().filename().string()] = {decode_only_seconds(entry.path()),
                                              fingerprint_seconds(entry.path())};
  }
  for (std::size_t i = 0; i < g_tracks; ++i) {
    const Format& f = kFormats[i % std::size(kFormats)];
    const std::string source = std::to_string((i / std::size(kFormats)) % kVariants) + "." + f.ext;
    g_decode_only_seconds += cost[source].first;
    g_fingerprint_seconds += cost[source].second;
  }
}

bool make_libraries(const char* keep_dir) {
  if (keep_dir != nullptr && *keep_dir != 0) {
    g_dir = keep_dir;
    fs::create_directories(g_dir);
  } else {
    std::string tmpl = (fs::temp_directory_path() / "vedided-scan-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return false;
    g_dir = tmpl;
  }
  g_audio = g_dir / "audio";
  g_tiny = g_dir / "tiny";
  const fs::path pool = g_dir / "pool";
  if (fs::exists(ready_mark())) {
    add_costs(pool);
    return true;
  }
  for (const fs::path& old : {g_audio, g_tiny, pool}) fs::remove_all(old);
  for (const auto& entry : fs::directory_iterator(g_dir)) {
    if (entry.path().filename().string().rfind("ready-", 0) == 0) fs::remove(entry.path());
  }
  fs::create_directories(pool);

  std::vector<std::string> encodes;
  for (const Format& f : kFormats) {
    for (int v = 0; v < kVariants; ++v) {
      const int a = 300 + 41 * v, b = 2200 + 173 * v;
      encodes.push_back(
          "ffmpeg -nostdin -loglevel error -y -f lavfi -i \"aevalsrc='0.3*sin(2*PI*(" +
          std::to_string(a) + "+200*sin(0.3*t))*t)+0.2*sin(2*PI*(" + std::to_string(b) +
          "+900*sin(0.11*t))*t)+0.04*(random(0)-0.5)|0.3*sin(2*PI*(" + std::to_string(a + 50) +
          "+200*sin(0.2*t))*t)+0.04*(random(1)-0.5)':s=44100:d=" + std::to_string(kTrackSeconds) +
          "\" -metadata title='Song " + std::to_string(v) + "' -metadata artist='Artist " +
          std::to_string(v) + "' " + f.encoder + " '" +
          (pool / (std::to_string(v) + "." + f.ext)).string() + "'");
    }
  }
  if (!run_all(encodes, std::thread::hardware_concurrency())) return false;

  add_costs(pool);
  // Artist/Album/NN.ext, formats and variants interleaved.
  for (std::size_t i = 0; i < g_tracks; ++i) {
    const Format& f = kFormats[i % std::size(kFormats)];
    const std::string source = std::to_string((i / std::size(kFormats)) % kVariants) + "." + f.ext;
    const fs::path to = g_audio / ("Artist " + std::to_string(i / 100)) /
                        ("Album " + std::to_string(i / 10 % 10)) /
                        (std::to_string(i % 10) + " track." + f.ext);
    fs::create_directories(to.parent_path());
    fs::copy_file(pool / source, to);
  }

  const fs::path small = fs::path(VEDIDED_FIXTURES_DIR) / "tags" / "tagged.mp3";
  for (std::size_t i = 0; i < g_tiny_files; ++i) {
    const fs::path dir = g_tiny / ("folder " + std::to_string(i / 200));
    if (i % 200 == 0) fs::create_directories(dir);
    fs::copy_file(small, dir / ("song " + std::to_string(i) + ".mp3"));
  }
  std::ofstream(ready_mark()) << "";
  return true;
}

// Drops the events (their payloads are built all the same) and keeps the arrival time of each
// boundary event and of `scan_complete`, which mark the end of one step of the scan.
class TimingSink final : public vedided::host::EventSink {
 public:
  vedided::Status emit(std::string_view name, std::string payload_json) override {
    if (name == vedided::scan::kScanCompleteEvent ||
        payload_json.find("\"path\":null") != std::string::npos) {
      std::lock_guard<std::mutex> lock(mutex_);
      marks_.push_back(std::chrono::steady_clock::now());
    }
    return vedided::ok_status();
  }
  std::vector<std::chrono::steady_clock::time_point> marks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return marks_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    marks_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::steady_clock::time_point> marks_;
};

// The steps between boundary events 1-2, 2-3, 3-4, 4-6, 6-7, 7-9, 9-10 and 10-11 of a successful
// scan.
constexpr const char* kSteps[] = {"s_load", "s_walk",     "s_classify", "s_hash",
                                  "s_ckpt", "s_acoustid", "s_remove",   "s_cue_save"};
constexpr int kStepEnds[][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}};

void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

double peak_memory_mib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

vedided::acoustid::AcoustIdResult stub_fingerprint() {
  return {std::string(64, 'f'), {1, 2, 3}, 1.0};
}

struct Library {
  const fs::path* root;
  std::size_t files;
  bool stub;
};

std::map<std::string, double> g_step_seconds;  // of the last scan

// One scan; returns its wall time in seconds.
double scan_once(benchmark::State& state, const Library& lib, unsigned threads) {
  TimingSink sink;
  ScanEnv env;
  env.threads = threads;
  if (lib.stub) env.fingerprint = [](const fs::path&) { return stub_fingerprint(); };
  const auto start = std::chrono::steady_clock::now();
  auto outcome = scan_library_v2(lib.root->string(), &sink, &sink, env);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!outcome.ok()) state.SkipWithError(outcome.error().c_str());
  const auto marks = sink.marks();
  if (marks.size() == 9) {
    for (std::size_t i = 0; i < std::size(kSteps); ++i) {
      g_step_seconds[kSteps[i]] =
          std::chrono::duration<double>(marks[kStepEnds[i][1]] - marks[kStepEnds[i][0]]).count();
    }
  }
  return seconds;
}

void BM_FirstScan(benchmark::State& state, Library lib) {
  const auto threads = static_cast<unsigned>(state.range(0));
  reset_peak_memory();
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(*lib.root / "_data");
    state.ResumeTiming();
    seconds += scan_once(state, lib, threads);
  }
  seconds /= static_cast<double>(state.iterations());
  state.counters["files_per_s"] = static_cast<double>(lib.files) / seconds;
  state.counters["peak_MiB"] = peak_memory_mib();
  for (const auto& [step, secs] : g_step_seconds) state.counters[step] = secs;
  if (!lib.stub) {
    // The decoding and the fingerprints of all files, spread evenly over the workers.
    state.counters["x_decode_only"] = seconds / (g_decode_only_seconds / threads);
    state.counters["x_fingerprint_only"] = seconds / (g_fingerprint_seconds / threads);
  }
}

void BM_UnchangedRescan(benchmark::State& state, Library lib) {
  const auto threads = static_cast<unsigned>(state.range(0));
  if (!fs::exists(vedided::library::library_cache_path(*lib.root))) scan_once(state, lib, threads);
  reset_peak_memory();
  for (auto _ : state) scan_once(state, lib, threads);
  state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(lib.files),
                                                     benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_MiB"] = peak_memory_mib();
  for (const auto& [step, secs] : g_step_seconds) state.counters[step] = secs;
}

// The whole command as the page calls it: the scan, the second write of the sorted list and the
// reply text.
void BM_UnchangedRescanCommand(benchmark::State& state, Library lib) {
  ScanEnv env;
  env.threads = static_cast<unsigned>(state.range(0));
  if (!fs::exists(vedided::library::library_cache_path(*lib.root)))
    scan_once(state, lib, env.threads);
  vedided::shell::AppState app_state;
  TimingSink sink;
  std::size_t reply_bytes = 0;
  // Per step, the seconds of every iteration: the checks before event 1, the driver's steps, the
  // command's own write (event 11 to scan_complete), and the reply with the release of the
  // scan's memory (scan_complete to the return).
  std::map<std::string, std::vector<double>> steps;
  const auto secs = [](auto from, auto to) {
    return std::chrono::duration<double>(to - from).count();
  };
  for (auto _ : state) {
    sink.clear();
    const auto start = std::chrono::steady_clock::now();
    auto reply = vedided::scan::scan_library_v2_command(app_state, sink, lib.root->string(), env);
    const auto end = std::chrono::steady_clock::now();
    if (!reply.ok()) {
      state.SkipWithError(reply.error().c_str());
      return;
    }
    reply_bytes = reply->text.size();
    const auto marks = sink.marks();
    if (marks.size() != 10) continue;
    steps["c_checks"].push_back(secs(start, marks[0]));
    for (std::size_t i = 0; i < std::size(kSteps); ++i) {
      steps[kSteps[i]].push_back(secs(marks[kStepEnds[i][0]], marks[kStepEnds[i][1]]));
    }
    steps["c_write"].push_back(secs(marks[8], marks[9]));
    steps["c_reply"].push_back(secs(marks[9], end));
  }
  state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(lib.files),
                                                     benchmark::Counter::kIsIterationInvariantRate);
  state.counters["reply_MiB"] = static_cast<double>(reply_bytes) / (1024.0 * 1024.0);
  for (auto& [step, values] : steps) {
    std::sort(values.begin(), values.end());
    state.counters[step] = values[values.size() / 2];  // the median
  }
}

template <class Fn>
double mean_seconds(const std::vector<fs::path>& files, int rounds, Fn&& fn) {
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) {
    for (const fs::path& f : files) fn(f);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
         (static_cast<double>(files.size()) * rounds);
}

// What one 30 s file of a format costs on one thread, step by step: the quick hash, the tag
// reading, the decoding alone and the whole acoustic fingerprint (milliseconds per file).
void BM_FileCosts(benchmark::State& state, std::string ext) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(g_dir / "pool")) {
    if (e.path().extension() == "." + ext) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  for (auto _ : state) {
    state.counters["hash_ms"] = 1000 * mean_seconds(files, 5, [](const fs::path& f) {
                                  benchmark::DoNotOptimize(vedided::scan::quick_file_hash(f));
                                });
    state.counters["tags_ms"] = 1000 * mean_seconds(files, 5, [](const fs::path& f) {
                                  benchmark::DoNotOptimize(vedided::tags::read_track_tags(f));
                                });
    state.counters["decode_ms"] = 1000 * mean_seconds(files, 1, [](const fs::path& f) {
                                    benchmark::DoNotOptimize(decode_only_seconds(f));
                                  });
    state.counters["fingerprint_ms"] =
        1000 * mean_seconds(files, 1, [](const fs::path& f) {
          benchmark::DoNotOptimize(vedided::acoustid::compute_acoust_id(f));
        });
  }
}

std::vector<fs::path> audio_files() {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(g_audio)) {
    if (e.is_regular_file() && e.path().parent_path().filename() != "_data")
      files.push_back(e.path());
  }
  return files;
}

// The floors of a first scan, on the same pool, run next to it: every audio file fingerprinted,
// or only decoded, and nothing else.
void BM_FingerprintOnly(benchmark::State& state) {
  const std::vector<fs::path> files = audio_files();
  vedided::scan::WorkerPool pool(static_cast<unsigned>(state.range(0)));
  for (auto _ : state) {
    pool.for_each(files.size(), [&](std::size_t i) {
      benchmark::DoNotOptimize(vedided::acoustid::compute_acoust_id(files[i]));
    });
  }
  state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(files.size()),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodeOnly(benchmark::State& state) {
  const std::vector<fs::path> files = audio_files();
  vedided::scan::WorkerPool pool(static_cast<unsigned>(state.range(0)));
  for (auto _ : state) {
    pool.for_each(files.size(),
                  [&](std::size_t i) { benchmark::DoNotOptimize(decode_only_seconds(files[i])); });
  }
  state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(files.size()),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
  g_tracks = env_size("VEDIDED_SCAN_BENCH_TRACKS", g_tracks);
  g_tiny_files = env_size("VEDIDED_SCAN_BENCH_TINY", g_tiny_files);
  std::fprintf(stderr, "making %zu audio tracks and %zu tiny files...\n", g_tracks, g_tiny_files);
  const char* keep_dir = std::getenv("VEDIDED_SCAN_BENCH_DIR");
  if (!make_libraries(keep_dir)) {
    std::fprintf(stderr, "could not make the libraries with ffmpeg\n");
    return 1;
  }
  const Library audio{&g_audio, g_tracks, false};
  const Library tiny{&g_tiny, g_tiny_files, true};
  for (int threads : {1, 2, 4, 8}) {
    benchmark::RegisterBenchmark("BM_FirstScan/audio", BM_FirstScan, audio)
        ->Arg(threads)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  for (const Format& f : kFormats) {
    benchmark::RegisterBenchmark(("BM_FileCosts/" + std::string(f.ext)).c_str(), BM_FileCosts,
                                 std::string(f.ext))
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  for (int threads : {1, 2, 4, 8}) {
    benchmark::RegisterBenchmark("BM_FingerprintOnly/audio", BM_FingerprintOnly)
        ->Arg(threads)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_DecodeOnly/audio", BM_DecodeOnly)
        ->Arg(threads)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  for (int threads : {1, 2, 4, 8}) {
    benchmark::RegisterBenchmark("BM_UnchangedRescan/audio", BM_UnchangedRescan, audio)
        ->Arg(threads)
        ->Iterations(3)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  for (int threads : {1, 2, 4, 8}) {
    benchmark::RegisterBenchmark("BM_FirstScan/tiny", BM_FirstScan, tiny)
        ->Arg(threads)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  for (int threads : {1, 2, 4, 8}) {
    benchmark::RegisterBenchmark("BM_UnchangedRescan/tiny", BM_UnchangedRescan, tiny)
        ->Arg(threads)
        ->Iterations(3)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  for (int threads : {1, 2, 4, 8}) {
    benchmark::RegisterBenchmark("BM_UnchangedRescanCommand/tiny", BM_UnchangedRescanCommand, tiny)
        ->Arg(threads)
        ->Iterations(3)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (keep_dir == nullptr || *keep_dir == 0) {
    std::error_code ec;
    fs::remove_all(g_dir, ec);
  }
  return 0;
}
