// Fingerprint speed over a 4-minute track of every library format, against a decode-only pass
// over the same file with the same decoder settings. The tracks are made with the ffmpeg tool
// into a temporary folder at start-up. After the runs a table gives each format's ratio, and a
// second table measures fingerprint and decode-only in alternating pairs (--pairs=N, 0 for none),
// whose per-pair ratios stay meaningful when other work loads the machine.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "acoustid/acoust_id.h"
#include "acoustid/audio_decoder.h"
#include "acoustid/fingerprint_builder.h"
#include "acoustid/frame_code.h"

namespace {

namespace fs = std::filesystem;
using vedided::acoustid::AudioDecoder;
using vedided::acoustid::compute_acoust_id;

constexpr double kTrackSeconds = 240;

struct Format {
  const char* name;
  const char* file;
  const char* encoder;
};

const Format kFormats[] = {
    {"wav", "t.wav", "-c:a pcm_s16le"},
    {"flac", "t.flac", "-c:a flac"},
    {"mp3", "t.mp3", "-c:a libmp3lame -b:a 256k"},
    {"m4a", "t.m4a", "-c:a aac -b:a 256k"},
    {"aac", "t.aac", "-c:a aac -b:a 256k -f adts"},
    {"ogg", "t.ogg", "-c:a libvorbis -q:a 6"},
    {"opus", "t.opus", "-c:a libopus -b:a 128k"},
};

fs::path g_dir;

bool make_tracks() {
  std::string tmpl = (fs::temp_directory_path() / "vedided-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return false;
  g_dir = tmpl;
  // Two gliding tones with noise: music-like enough that the codes change every frame.
  const std::string source =
      "-f lavfi -i "
      "\"aevalsrc='0.3*sin(2*PI*(400+300*sin(0.3*t))*t)+0.2*sin(2*PI*(2500+2000*sin(0.11*t))*t)+0."
      "05*(random(0)-0.5)|"
      "0.3*sin(2*PI*(500+300*sin(0.2*t))*t)+0.2*sin(2*PI*(3000+1500*sin(0.07*t))*t)+0.05*(random(1)"
      "-0.5)':s=44100:d=" +
      std::to_string(static_cast<int>(kTrackSeconds)) + "\"";
  for (const Format& f : kFormats) {
    const std::string cmd = "ffmpeg -nostdin -loglevel error -y " + source + " " + f.encoder +
                            " '" + (g_dir / f.file).string() + "'";
    if (std::system(cmd.c_str()) != 0) return false;
  }
  return true;
}

void BM_Fingerprint(benchmark::State& state, const Format* f) {
  const fs::path path = g_dir / f->file;
  for (auto _ : state) {
    auto result = compute_acoust_id(path);
    if (!result.ok()) {
      state.SkipWithError(result.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(result->id);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(kTrackSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodeOnly(benchmark::State& state, const Format* f) {
  const fs::path path = g_dir / f->file;
  for (auto _ : state) {
    auto decoder = AudioDecoder::open(path);
    if (!decoder.ok()) {
      state.SkipWithError(decoder.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(decoder.value()->decode_only());
  }
  state.counters["x_realtime"] =
      benchmark::Counter(kTrackSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

// The analysis alone: one frame's code, and the whole chain from 16-bit samples to codes.
void BM_FrameCode(benchmark::State& state) {
  std::vector<int16_t> frame(vedided::acoustid::kFrameLength);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<int16_t>(i * 7919 % 30000);
  for (auto _ : state) benchmark::DoNotOptimize(vedided::acoustid::frame_code(frame.data()));
}
BENCHMARK(BM_FrameCode);

void BM_AnalysisOnly(benchmark::State& state) {
  std::vector<int16_t> pcm(2 * 44100 * 10);
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(i * 7919 % 30000);
  for (auto _ : state) {
    vedided::acoustid::FingerprintBuilder builder(44100, 2);
    for (std::size_t at = 0; at < pcm.size(); at += 2304) {
      builder.push(
          std::span<const int16_t>(pcm).subspan(at, std::min<std::size_t>(2304, pcm.size() - at)));
    }
    benchmark::DoNotOptimize(builder.finish());
  }
  state.counters["x_realtime"] =
      benchmark::Counter(10, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AnalysisOnly)->Unit(benchmark::kMillisecond);

// Console output as usual, plus the per-format ratio of fingerprint time to decode-only time.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // With repetitions the median stands for the benchmark; single runs stand for themselves.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      // Every benchmark of the table reports in milliseconds.
      seconds_[run.run_name.function_name] = run.GetAdjustedRealTime() / 1000.0;
      cpu_seconds_[run.run_name.function_name] = run.GetAdjustedCPUTime() / 1000.0;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // On a loaded machine the wall-clock times include waiting for a processor; the CPU-time
    // ratio shows the work alone.
    std::printf("\n%-6s %14s %14s %8s %12s %10s\n", "format", "fingerprint s", "decode-only s",
                "ratio", "x realtime", "cpu ratio");
    for (const Format& f : kFormats) {
      const std::string a = std::string("BM_Fingerprint/") + f.name;
      const std::string b = std::string("BM_DecodeOnly/") + f.name;
      if (!seconds_.count(a) || !seconds_.count(b)) continue;
      std::printf("%-6s %14.4f %14.4f %8.3f %12.0f %10.3f\n", f.name, seconds_[a], seconds_[b],
                  seconds_[a] / seconds_[b], kTrackSeconds / seconds_[a],
                  cpu_seconds_[a] / cpu_seconds_[b]);
    }
  }

 private:
  std::map<std::string, double> seconds_;
  std::map<std::string, double> cpu_seconds_;
};

double wall_now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double cpu_now() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Times {
  double wall;
  double cpu;
};

template <class Run>
Times timed(Run&& run) {
  const double w = wall_now();
  const double c = cpu_now();
  run();
  return {wall_now() - w, cpu_now() - c};
}

// Fingerprint and decode-only one after the other (the order alternating), `pairs` times per
// format: medians of the times and of the ratios within each pair.
void paired_table(int pairs) {
  std::printf("\npaired runs (%d per format), medians\n", pairs);
  std::printf("%-6s %14s %14s %8s %10s\n", "format", "fingerprint s", "decode-only s", "ratio",
              "cpu ratio");
  for (const Format& f : kFormats) {
    const fs::path path = g_dir / f.file;
    auto fingerprint = [&] { benchmark::DoNotOptimize(compute_acoust_id(path)); };
    auto decode_only = [&] {
      auto decoder = AudioDecoder::open(path);
      if (decoder.ok()) benchmark::DoNotOptimize(decoder.value()->decode_only());
    };
    fingerprint();  // warm the file cache and the decoder tables
    decode_only();
    std::vector<double> fp, dec, ratio, cpu_ratio;
    for (int i = 0; i < pairs; ++i) {
      Times a, b;
      if (i % 2 == 0) {
        a = timed(fingerprint);
        b = timed(decode_only);
      } else {
        b = timed(decode_only);
        a = timed(fingerprint);
      }
      fp.push_back(a.wall);
      dec.push_back(b.wall);
      ratio.push_back(a.wall / b.wall);
      cpu_ratio.push_back(a.cpu / b.cpu);
    }
    std::printf("%-6s %14.4f %14.4f %8.3f %10.3f\n", f.name, median(fp), median(dec), median(ratio),
                median(cpu_ratio));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!make_tracks()) {
    std::fprintf(stderr, "could not make the test tracks with ffmpeg\n");
    return 1;
  }
  for (const Format& f : kFormats) {
    benchmark::RegisterBenchmark((std::string("BM_Fingerprint/") + f.name).c_str(), BM_Fingerprint,
                                 &f)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("BM_DecodeOnly/") + f.name).c_str(), BM_DecodeOnly,
                                 &f)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  int pairs = 11;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--pairs=", 8) == 0) {
      pairs = std::atoi(argv[i] + 8);
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (pairs > 0) paired_table(pairs);
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  return 0;
}
