// What files shaped to crash or stall a reader cost (tests/test_support/hostile_files.h: deep
// MP4 and chapter nesting, the unsynchronised count, tens and hundreds of thousands of tiny
// items, one-byte private frames, the 64-bit size that wraps), beside an ordinary file and the
// same shapes at the depth of real files:
// - BM_HostileScan: a first scan of a library that holds the one file, every stage with the real
//   tag reader and fingerprint.
// - BM_HostileEdit: the metadata editor's title edit of it (the read before the save, the save
//   with every check), refused or saved.
// Counters: the wall time (the benchmark's own time) and the processor time of the whole process
// in milliseconds, and the peak of the process's resident memory above what it held before
// (the file's bytes, which the benchmark holds, not included).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_files.h"
#include "editing/track_metadata.h"
#include "library/data_paths.h"
#include "scan/scan_driver.h"
#include "shell/app_state.h"
#include "test_support/hostile_files.h"

namespace {

namespace stdfs = std::filesystem;
namespace hostile = vedided::test_support::hostile;
using Clock = std::chrono::steady_clock;
using namespace vedided;

std::string fixture_bytes(const char* name) {
  return bench::read_all(stdfs::path(VEDIDED_FIXTURES_DIR) / "tags" / name);
}

std::vector<hostile::Shape> shapes() {
  std::vector<hostile::Shape> out{
      {"an ordinary MP3", "ordinary.mp3",
       [](const hostile::FixtureBytes& f) { return f("tagged.mp3"); }, ""},
      {"an ordinary FLAC", "ordinary.flac",
       [](const hostile::FixtureBytes& f) { return f("tagged.flac"); }, ""},
  };
  for (auto more : {hostile::deep_ordinary_shapes(), hostile::hostile_shapes()}) {
    out.insert(out.end(), more.begin(), more.end());
  }
  // The most atoms the bound lets the tag library build, and one more than that.
  for (const uint32_t atoms : {990000u, 1000000u}) {
    out.push_back({atoms == 1000000u ? "an MP4 of a million free atoms and more"
                                     : "an MP4 of 990,000 free atoms",
                   atoms == 1000000u ? "atoms_past.m4a" : "atoms_990000.m4a",
                   [atoms](const hostile::FixtureBytes& f) {
                     return hostile::mp4_with_free_atoms(f("tagged.m4a"), atoms);
                   },
                   ""});
  }
  return out;
}

struct Costs {
  double cpu_ms = 0, peak_mib = 0;
};

// Runs `body` once, timed for the benchmark; its processor time and peak memory go into `costs`.
template <class Body>
void measured(benchmark::State& state, Costs& costs, Body body) {
  const double before = bench::reset_peak_memory();
  const double cpu = bench::cpu_ms();
  const auto start = Clock::now();
  body();
  state.SetIterationTime(bench::ms_since(start) / 1000);
  costs.cpu_ms += bench::cpu_ms() - cpu;
  costs.peak_mib += bench::peak_memory_mib() - before;
}

void report(benchmark::State& state, const Costs& costs, const hostile::Shape& shape,
            const std::string& bytes, const std::string& outcome) {
  const double n = static_cast<double>(state.iterations());
  state.counters["cpu_ms"] = costs.cpu_ms / n;
  state.counters["peak_MiB"] = costs.peak_mib / n;
  state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
  state.SetLabel(std::string(shape.name) + ": " + outcome);
}

void BM_HostileScan(benchmark::State& state, const hostile::Shape& shape) {
  bench::Scratch scratch;
  const stdfs::path root = scratch.dir() / "Music";
  const std::string bytes = shape.make(fixture_bytes);
  stdfs::create_directories(root);
  bench::write_all(root / shape.file_name, bytes);
  scan::ScanEnv env;
  env.threads = 1;
  Costs costs;
  std::string outcome;
  for (auto _ : state) {
    stdfs::remove_all(root / "_data");  // a first scan each time
    Result<scan::ScanOutcome> scanned{Error{"not run"}};
    measured(state, costs,
             [&] { scanned = scan::scan_library_v2(root.string(), nullptr, nullptr, env); });
    if (!scanned.ok()) {
      state.SkipWithError(scanned.error().c_str());
      return;
    }
    outcome = scanned->failed.empty() ? "read" : scanned->failed.front().second;
  }
  report(state, costs, shape, bytes, outcome);
}

void BM_HostileEdit(benchmark::State& state, const hostile::Shape& shape) {
  bench::Scratch scratch;
  const stdfs::path root = scratch.dir() / "Music";
  const std::string bytes = shape.make(fixture_bytes);
  stdfs::create_directories(library::data_dir_path(root));
  shell::AppState app;
  if (!app.library_root.set(root).ok()) {
    state.SkipWithError("the library root was not taken");
    return;
  }
  const stdfs::path file = root / shape.file_name;
  editing::TrackMetadataUpdate update;
  update.abs_path = file.string();
  Costs costs;
  std::string outcome;
  int i = 0;
  for (auto _ : state) {
    bench::write_all(file, bytes);
    update.title = "Title " + std::to_string(i++);
    Result<library::TrackV2> edited{Error{"not run"}};
    measured(state, costs, [&] { edited = editing::update_track_metadata(app, update); });
    outcome = edited.ok() ? "saved" : edited.error();
  }
  report(state, costs, shape, bytes, outcome);
}

[[maybe_unused]] const bool registered = [] {
  for (const hostile::Shape& shape : shapes()) {
    for (const auto& [name, fn] : {std::pair{"BM_HostileScan/", &BM_HostileScan},
                                   std::pair{"BM_HostileEdit/", &BM_HostileEdit}}) {
      benchmark::RegisterBenchmark((std::string(name) + shape.file_name).c_str(), fn, shape)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->Iterations(3);
    }
  }
  return true;
}();

}  // namespace
