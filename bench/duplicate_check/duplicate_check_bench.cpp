// The duplicate check with progress on a library of 2,000 tracks of 30 s in which 400 tracks form
// 200 song pairs still without fingerprints, so that the check fingerprints 400 files (MP3,
// 44.1 kHz stereo, 30 s), saves them and relates the pairs; at 1 and 8 pool threads. Next to it,
// the acoustic id alone over the same 400 files on a pool of the same size: the fingerprint step
// should stay within 1.2x of it. The audio is made with the ffmpeg tool at start-up: 8 distinct
// recordings, each hard-linked under 50 names (the decoding cost is per path, the disk cost per
// recording). Before the runs, each configuration runs once in a child process whose peak resident
// memory is reported above that of an idle child.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "acoustid/acoust_id.h"
#include "common/digest.h"
#include "common/log.h"
#include "duplicates/check_with_progress.h"
#include "library/cache_store.h"
#include "scan/scan_env.h"
#include "shell/app_state.h"
#include "support/generated_library.h"
#include "support/warm_allocator_main.h"

namespace {

namespace fs = std::filesystem;
using vedided::library::TrackV2;

constexpr int kTracks = 2000;
constexpr int kToFingerprint = 400;
constexpr int kRecordings = 8;
constexpr int kSeconds = 30;

fs::path g_root;
std::vector<fs::path> g_audio;  // the 400 paths to fingerprint
std::string g_library_json;

class NullSink final : public vedided::host::EventSink {
 public:
  vedided::Status emit(std::string_view, std::string) override { return vedided::ok_status(); }
};

TrackV2 track(const std::string& path, const std::string& title) {
  TrackV2 t;
  t.abs_path = path;
  t.id = vedided::md5_hex(path);
  t.file_hash = vedided::bench::sha256_hex_of("hash:" + path);
  t.title = title;
  t.artist = "artist";
  t.format = "mp3";
  t.bitrate = 192;
  t.duration = kSeconds;
  t.source = "scanned";
  t.version = 2;
  return t;
}

bool make_library() {
  std::string tmpl = (fs::temp_directory_path() / "vedided-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return false;
  g_root = tmpl;
  fs::create_directories(g_root / "_data");
  fs::create_directories(g_root / "audio");
  for (int r = 0; r < kRecordings; ++r) {
    const std::string f1 = std::to_string(300 + 40 * r), f2 = std::to_string(2000 + 300 * r);
    const std::string cmd =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i \"aevalsrc='0.3*sin(2*PI*(" + f1 +
        "+300*sin(0.3*t))*t)+0.2*sin(2*PI*(" + f2 + "+900*sin(0.11*t))*t)+0.05*(random(" +
        std::to_string(r) + ")-0.5)|0.3*sin(2*PI*(" + f1 + "+200*sin(0.2*t))*t)+0.05*(random(" +
        std::to_string(r + 100) + ")-0.5)':s=44100:d=" + std::to_string(kSeconds) +
        "\" -c:a libmp3lame -b:a 192k '" +
        (g_root / ("rec" + std::to_string(r) + ".mp3")).string() + "'";
    if (std::system(cmd.c_str()) != 0) return false;
  }
  vedided::library::LibraryCacheV2 cache;
  for (int i = 0; i < kToFingerprint; ++i) {
    const fs::path p = g_root / "audio" / ("t" + std::to_string(i) + ".mp3");
    fs::create_hard_link(g_root / ("rec" + std::to_string(i % kRecordings) + ".mp3"), p);
    g_audio.push_back(p);
    cache.tracks.push_back(track(p.string(), "song " + std::to_string(i / 2)));
  }
  for (int i = kToFingerprint; i < kTracks; ++i) {
    TrackV2 t = track((g_root / "other" / ("o" + std::to_string(i) + ".mp3")).string(),
                      "other " + std::to_string(i));
    t.acoust_id = vedided::bench::sha256_hex_of("id:" + std::to_string(i));
    cache.tracks.push_back(std::move(t));
  }
  cache.serialize(g_library_json);
  return true;
}

// The library as it was before any check: no fingerprint cache, no acoustic ids on the 400.
void reset_library() {
  std::error_code ec;
  fs::remove(g_root / "_data" / "fingerprints.json", ec);
  FILE* f = std::fopen((g_root / "_data" / "library.json").c_str(), "wb");
  std::fwrite(g_library_json.data(), 1, g_library_json.size(), f);
  std::fclose(f);
}

bool run_check(unsigned threads) {
  vedided::shell::AppState state;
  if (!state.library_root.set(g_root).ok()) return false;
  NullSink sink;
  auto r = vedided::duplicates::find_all_duplicates_with_progress(state, sink, {threads, {}});
  return r.ok() && r->possible_groups.size() == kToFingerprint / 2;
}

void run_acoust_id_alone(unsigned threads) {
  vedided::scan::WorkerPool pool(threads);
  pool.for_each(g_audio.size(), [](std::size_t i) {
    benchmark::DoNotOptimize(vedided::acoustid::compute_acoust_id(g_audio[i]));
  });
}

void BM_CheckWithProgress(benchmark::State& state) {
  const auto threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    reset_library();
    state.ResumeTiming();
    if (!run_check(threads)) {
      state.SkipWithError("check failed");
      return;
    }
  }
  state.counters["files"] = kToFingerprint;
}
BENCHMARK(BM_CheckWithProgress)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_AcoustIdAlone(benchmark::State& state) {
  const auto threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state) run_acoust_id_alone(threads);
  state.counters["files"] = kToFingerprint;
}
BENCHMARK(BM_AcoustIdAlone)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Runs `work` in a child process; its peak resident memory in MB.
template <class Work>
double child_peak_mb(Work work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    work();
    ::_exit(0);
  }
  int status = 0;
  struct rusage ru {};
  if (pid < 0 || ::wait4(pid, &status, 0, &ru) != pid) return -1;
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

void report_peak_memory() {
  const double idle = child_peak_mb([] {});
  std::printf("\npeak memory over an idle child (%.1f MB):\n", idle);
  for (unsigned threads : {1u, 8u}) {
    const double check = child_peak_mb([threads] {
      reset_library();
      run_check(threads);
    });
    const double alone = child_peak_mb([threads] { run_acoust_id_alone(threads); });
    std::printf("  %u thread(s): check %.1f MB, acoustic id alone %.1f MB\n", threads, check - idle,
                alone - idle);
  }
}

}  // namespace

int main(int argc, char** argv) {
  vedided::log::set_destination([](vedided::log::Stream, std::string_view) {});
  if (!make_library()) {
    std::fprintf(stderr, "could not make the audio with ffmpeg\n");
    return 1;
  }
  // Before the benchmarks: the children are forked while no pool thread exists yet.
  report_peak_memory();
  const int rc = vedided::bench::run_with_warm_allocator(argc, argv);
  std::error_code ec;
  fs::remove_all(g_root, ec);
  return rc;
}
