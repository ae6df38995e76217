// Fingerprint speed over a 4-minute track of every library format, against a decode-only pass
// over the same file with the same decoder settings. The tracks are made with the ffmpeg tool
// into a temporary folder at start-up. After the runs a table gives each format's ratio.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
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
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-6s %14s %14s %8s %12s\n", "format", "fingerprint s", "decode-only s", "ratio",
                "x realtime");
    for (const Format& f : kFormats) {
      auto a = seconds_.find(std::string("BM_Fingerprint/") + f.name);
      auto b = seconds_.find(std::string("BM_DecodeOnly/") + f.name);
      if (a == seconds_.end() || b == seconds_.end()) continue;
      std::printf("%-6s %14.4f %14.4f %8.3f %12.0f\n", f.name, a->second, b->second,
                  a->second / b->second, kTrackSeconds / a->second);
    }
  }

 private:
  std::map<std::string, double> seconds_;
};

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
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  return 0;
}
