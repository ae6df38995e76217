// The online lookups' local work: writing a downloaded cover as the page's byte array (up to the
// 32 MiB cap) and ranking a full candidate list (15 iTunes and 10 MusicBrainz hits).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "online_metadata/cover_download.h"
#include "online_metadata/metadata_ranking.h"

namespace vedided::online_metadata {
namespace {

void BM_CoverByteArray(benchmark::State& state) {
  std::string bytes(static_cast<size_t>(state.range(0)), '\0');
  std::mt19937 random(7);
  for (char& c : bytes) c = static_cast<char>(random());
  for (auto _ : state) benchmark::DoNotOptimize(byte_array_json(bytes));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CoverByteArray)
    ->Arg(600 * 1024)
    ->Arg(4 << 20)
    ->Arg(kMaxCoverBytes)
    ->Unit(benchmark::kMillisecond);

void BM_RankCandidates(benchmark::State& state) {
  std::vector<OnlineMetadataResult> list(25);
  for (size_t i = 0; i < list.size(); ++i) {
    list[i].title = (i % 3 == 0 ? "晴天 " : "Sunny Day ") + std::to_string(i);
    list[i].artist = i % 2 == 0 ? "周杰伦" : "Jay Chou";
    list[i].album = "叶惠美";
    list[i].duration = 260.0 + static_cast<double>(i);
    list[i].source = i < 15 ? "iTunes" : "MusicBrainz";
  }
  MetadataQuery query{"晴天", std::string("周杰伦"), 269.0};
  for (auto _ : state) {
    std::vector<OnlineMetadataResult> copy = list;
    rank_metadata_candidates(copy, query);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_RankCandidates)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vedided::online_metadata

BENCHMARK_MAIN();
