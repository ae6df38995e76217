// The duplicate commands over a 50,000-track library.json, the reply text included, against the
// parse of the same cache in the same iterations (the floor: every command reads it whole):
//   Command/plain: find_all_duplicates; Command/progress: find_all_duplicates_with_progress with
//   every file of the possible groups already in fingerprints.json (nothing to decode).
// About 13,600 groups are kept: tracks that share a fileHash with their neighbour, acoustic ids
// shared across the library, and song texts taken from an earlier track. The counter `ratio` is
// the command's time over the parse's; the target is at most 2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/digest.h"
#include "common/log.h"
#include "duplicates/check_with_progress.h"
#include "duplicates/duplicate_check.h"
#include "duplicates/library_input.h"
#include "library/cache_store.h"
#include "library/duplicate_stores/fingerprint_cache.h"
#include "shell/app_state.h"
#include "shell/reply_json.h"
#include "support/generated_library.h"

namespace vedided::duplicates {
namespace {

namespace stdfs = std::filesystem;

constexpr int kTracks = 50000;

class NullSink final : public host::EventSink {
 public:
  Status emit(std::string_view, std::string) override { return ok_status(); }
};

// The generated tracks, with neighbours sharing content, acoustic ids and song texts.
std::vector<TrackV2> duplicate_library() {
  std::vector<TrackV2> tracks;
  tracks.reserve(kTracks);
  for (int i = 0; i < kTracks; ++i) {
    TrackV2 t = bench::make_track(i);
    if (i % 11 == 1) t.file_hash = tracks[i - 1].file_hash;
    if (i % 13 == 7) {
      t.title = tracks[i - 3].title;
      t.artist = tracks[i - 3].artist;
    }
    t.acoust_id = sha256_hex("acoustic " + std::to_string(i % 37000));
    tracks.push_back(std::move(t));
  }
  return tracks;
}

// Short codes of their own for every track of a song group, so that nothing is left to decode.
std::vector<library::FingerprintData> cached_prints(const std::vector<TrackV2>& tracks) {
  std::vector<library::FingerprintData> out;
  for (int i = 0; i < kTracks; ++i) {
    if (i % 13 != 7) continue;
    for (int p : {i - 3, i}) {
      const TrackV2& t = tracks[static_cast<std::size_t>(p)];
      std::vector<std::uint32_t> codes(64);
      for (std::size_t c = 0; c < codes.size(); ++c)
        codes[c] = (p * 2654435761u + c * 40503u) & 0x7FFF;
      out.push_back({t.file_hash, t.acoust_id, std::move(codes), 200.0});
    }
  }
  return out;
}

struct Library {
  stdfs::path root;
  shell::AppState state;

  Library() {
    root = stdfs::temp_directory_path() / ("vedided-dup-reply-" + std::to_string(::getpid()));
    stdfs::create_directories(root / "_data");
    library::LibraryCacheV2 cache;
    cache.tracks = duplicate_library();
    (void)library::write_library_cache(library::library_cache_path(root), cache);
    (void)library::save_fingerprint_cache(root.string(), cached_prints(cache.tracks));
    (void)state.library_root.set(root);
  }
  ~Library() {
    std::error_code ec;
    stdfs::remove_all(root, ec);
  }
};

Library& library() {
  static Library lib;
  return lib;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class Command>
void run_against_parse(benchmark::State& state, Command command) {
  Library& lib = library();
  double parse = 0, whole = 0;
  std::size_t reply_bytes = 0, groups = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    {
      auto cache = read_duplicate_input(lib.root);
      benchmark::DoNotOptimize(cache);
    }
    parse += seconds_since(start);

    start = std::chrono::steady_clock::now();
    Result<DuplicateCheckResult> result = command(lib.state);
    if (!result) {
      state.SkipWithError(result.error().c_str());
      return;
    }
    groups = result->certain_groups.size() + result->possible_groups.size();
    const std::string reply = shell::reply_json_text(std::move(*result));
    reply_bytes = reply.size();
    const double took = seconds_since(start);
    whole += took;
    state.SetIterationTime(took);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["parse_ms"] = parse / n * 1e3;
  state.counters["ratio"] = whole / parse;
  state.counters["groups"] = static_cast<double>(groups);
  state.counters["reply_MB"] = static_cast<double>(reply_bytes) / 1e6;
}

void BM_CommandPlain(benchmark::State& state) {
  run_against_parse(state, [](shell::AppState& s) { return find_all_duplicates(s); });
}
BENCHMARK(BM_CommandPlain)->Name("Command/plain")->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CommandProgress(benchmark::State& state) {
  log::set_destination([](log::Stream, std::string_view) {});
  run_against_parse(state, [](shell::AppState& s) {
    NullSink sink;
    return find_all_duplicates_with_progress(s, sink);
  });
}
BENCHMARK(BM_CommandProgress)
    ->Name("Command/progress")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vedided::duplicates
