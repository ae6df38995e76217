// The online lookups' local work: writing a downloaded cover as the page's byte array (up to the
// 32 MiB cap), ranking a full candidate list (15 iTunes and 10 MusicBrainz hits), cleaning LRC
// texts of a song's size and larger, the lyric list steps over a full reply, and scoring a page of
// Discogs hits.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "online_metadata/cover_download.h"
#include "online_metadata/discogs_summary.h"
#include "online_metadata/lrc_text.h"
#include "online_metadata/lyric_candidates.h"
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

// `lines` LRC lines of two stamps and mixed CJK and Latin text, CRLF breaks, a tag line first.
std::string lrc_of(int lines) {
  std::string lrc = "[ti:晴天]\r\n";
  for (int i = 0; i < lines; ++i) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%02d:%02d.%02d]", i / 60 % 100, i % 60, i % 100);
    lrc += std::string(stamp) + stamp + " 故事的小黄花 from the day " + std::to_string(i) + "\r\n";
  }
  return lrc;
}

void BM_LrcToPlainText(benchmark::State& state) {
  std::string lrc = lrc_of(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(lrc_to_plain_text(lrc));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(lrc.size()));
}
BENCHMARK(BM_LrcToPlainText)->Arg(60)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_LyricListSteps(benchmark::State& state) {
  std::vector<LyricCandidate> list(15);
  for (size_t i = 0; i < list.size(); ++i) {
    list[i].track_name = i % 4 == 0 ? "晴天" : "晴天 " + std::to_string(i);
    list[i].artist_name = "周杰伦";
    list[i].duration = 250.0 + 2.5 * static_cast<double>(i);
    list[i].plain_lyrics = std::string(2000, 'x');
  }
  for (auto _ : state) {
    std::vector<LyricCandidate> copy = list;
    dedup_lyric_candidates(copy);
    keep_lyrics_near_duration(copy, 269.0);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_LyricListSteps)->Unit(benchmark::kMicrosecond);

void BM_DiscogsScores(benchmark::State& state) {
  const std::vector<std::string> hits = {"Mira Sol - Blue Harbor", "BLUE HARBOR (Live)",
                                         "Mira Sol - Greatest", "Blue Harbour",
                                         "周杰伦 - 叶惠美 (晴天)"};
  const std::optional<std::string> artist = std::string("Mira Sol");
  for (auto _ : state) {
    int total = 0;
    for (const std::string& hit : hits) total += discogs_match_score("Blue Harbor", artist, hit);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_DiscogsScores)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vedided::online_metadata

BENCHMARK_MAIN();
