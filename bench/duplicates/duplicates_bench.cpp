// The duplicate grouping on generated libraries, the indexed grouping next to the plain pairwise
// one it must agree with:
//   Passes/<kind>/<tracks>: the hash, acoustic-id and song passes, each alone (20% of the tracks
//     share that key with an earlier track) and all three together, on one thread.
//   Fingerprints/<threads>: 2,000 tracks with fingerprints of about 3,750 codes, 20% of them
//     derived from an earlier track's codes by flipped bits.
//   The Reference variants run the plain grouping over the same library (the passes at 2,000
//   tracks only: its song pass normalises every pair anew).
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>

#include "duplicates/group_records.h"
#include "duplicates/grouping.h"
#include "duplicates/random_library.h"
#include "duplicates/reference_grouping.h"
#include "support/warm_allocator_main.h"

namespace vedided::duplicates {
namespace {

using testing::LibrarySpec;

enum Kind { kHash, kAcoust, kSong, kAll };

LibrarySpec pass_spec(Kind kind, std::size_t tracks) {
  LibrarySpec s;
  s.tracks = tracks;
  s.seed = 11;
  s.shared_hash = (kind == kHash || kind == kAll) ? 0.2 : 0;
  s.shared_acoust = (kind == kAcoust || kind == kAll) ? 0.2 : 0;
  s.shared_song = (kind == kSong || kind == kAll) ? 0.2 : 0;
  s.fingerprinted = 0;
  return s;
}

LibrarySpec fingerprint_spec() {
  LibrarySpec s;
  s.tracks = 2000;
  s.seed = 12;
  s.shared_hash = 0;
  s.shared_acoust = 0;
  s.shared_song = 0;
  s.fingerprinted = 1.0;
  s.derived_codes = 0.2;
  s.code_length = 3750;
  s.length_jitter = 400;
  s.wide_codes = 0;
  return s;
}

const std::vector<TrackV2>& library(const std::string& key, const LibrarySpec& spec) {
  static std::map<std::string, std::vector<TrackV2>> cache;
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, testing::random_library(spec)).first;
  return it->second;
}

void report(benchmark::State& state, const PlacedGroups& r) {
  state.counters["certain"] = static_cast<double>(r.certain_groups.size());
  state.counters["possible"] = static_cast<double>(r.possible_groups.size());
}

void report(benchmark::State& state, const DuplicateCheckResult& r) {
  state.counters["certain"] = static_cast<double>(r.certain_groups.size());
  state.counters["possible"] = static_cast<double>(r.possible_groups.size());
}

const char* kKindNames[] = {"hash", "acoustId", "song", "allThree"};

void BM_Passes(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  const auto tracks = static_cast<std::size_t>(state.range(1));
  const std::vector<TrackV2>& lib =
      library(std::string(kKindNames[kind]) + std::to_string(tracks), pass_spec(kind, tracks));
  state.SetLabel(kKindNames[kind]);
  PlacedGroups r;
  for (auto _ : state) {
    r = group_duplicate_tracks(lib, {}, {1});
    benchmark::DoNotOptimize(r);
  }
  report(state, r);
}
BENCHMARK(BM_Passes)
    ->ArgsProduct({{kHash, kAcoust, kSong, kAll}, {2000, 50000}})
    ->Unit(benchmark::kMillisecond);

void BM_PassesReference(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  const auto tracks = static_cast<std::size_t>(state.range(1));
  const std::vector<TrackV2>& lib =
      library(std::string(kKindNames[kind]) + std::to_string(tracks), pass_spec(kind, tracks));
  state.SetLabel(kKindNames[kind]);
  DuplicateCheckResult r;
  for (auto _ : state) {
    r = testing::reference_grouping(lib, {});
    benchmark::DoNotOptimize(r);
  }
  report(state, r);
  if (r != testing::grouped_records(lib, {}, {1})) state.SkipWithError("results differ");
}
BENCHMARK(BM_PassesReference)
    ->ArgsProduct({{kHash, kAcoust, kSong, kAll}, {2000}})
    ->Unit(benchmark::kMillisecond);

void BM_Fingerprints(benchmark::State& state) {
  const auto threads = static_cast<unsigned>(state.range(0));
  const std::vector<TrackV2>& lib = library("fingerprints", fingerprint_spec());
  PlacedGroups r;
  for (auto _ : state) {
    r = group_duplicate_tracks(lib, {}, {threads});
    benchmark::DoNotOptimize(r);
  }
  report(state, r);
}
BENCHMARK(BM_Fingerprints)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FingerprintsReference(benchmark::State& state) {
  const std::vector<TrackV2>& lib = library("fingerprints", fingerprint_spec());
  DuplicateCheckResult r;
  for (auto _ : state) {
    r = testing::reference_grouping(lib, {});
    benchmark::DoNotOptimize(r);
  }
  report(state, r);
  if (r != testing::grouped_records(lib, {}, {8})) state.SkipWithError("results differ");
}
BENCHMARK(BM_FingerprintsReference)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vedided::duplicates

// --cold_pages: see support/warm_allocator_main.h.
int main(int argc, char** argv) { return vedided::bench::run_with_warm_allocator(argc, argv); }
