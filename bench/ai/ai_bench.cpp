// The AI client's local work on a batch of 20 songs (the page's largest batch) and on a 16 MiB
// answer (the cap): building the request body, reading the full form, and the simple form reached
// after the full form fails and mapped back to the request.
#include <benchmark/benchmark.h>

#include <string>

#include "ai/reply_records.h"
#include "ai/request_records.h"
#include "ai/service_call.h"
#include "ai/tagging.h"
#include "common/json/json.h"
#include "common/log.h"

namespace vedided::ai {
namespace {

AIRequest batch(std::size_t songs) {
  AIRequest r;
  for (std::size_t i = 0; i < songs; ++i) {
    AISongInput s;
    s.id = std::to_string(100000 + i);
    s.file_path = "歌手/专辑/" + std::to_string(i) + ".flac";
    s.title = "晴天 " + std::to_string(i);
    s.artist = "周杰伦";
    s.lyrics = std::string(3000, 'x');
    s.existing_tags = {"流行", "华语"};
    r.songs.push_back(std::move(s));
  }
  for (int g = 0; g < 8; ++g) {
    r.tags.push_back(AITagInput{"组" + std::to_string(g), {"甲", "乙", "丙", "丁"}, "描述"});
  }
  return r;
}

// An answer with `songs` songs; the simple form lacks filePath and names songs by number.
std::string answer(std::size_t songs, bool simple) {
  std::string out = R"({"success":true,"songs":[)";
  for (std::size_t i = 0; i < songs; ++i) {
    if (i > 0) out += ',';
    out += simple ? R"({"id":)" + std::to_string(100000 + i % 20)
                  : R"({"id":")" + std::to_string(100000 + i) + R"(","filePath":"a/b.flac")";
    out += R"(,"tags":{"风格":["流行","摇滚"],"情绪":"欢快"},"reasons":{"x":[1,2,{"y":"z"}]}})";
  }
  return out + "]}";
}

void BM_TaggingBody(benchmark::State& state) {
  const AIRequest r = batch(20);
  for (auto _ : state) benchmark::DoNotOptimize(json::write_value(ai_tagging_body(r)));
}
BENCHMARK(BM_TaggingBody)->Unit(benchmark::kMicrosecond);

void BM_ReadFullForm(benchmark::State& state) {
  const std::string text = answer(static_cast<std::size_t>(state.range(0)), false);
  for (auto _ : state) benchmark::DoNotOptimize(AIResponseFromWorker::deserialize(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadFullForm)->Arg(20)->Arg(120000)->Unit(benchmark::kMillisecond);

void BM_ReadSimpleFormMapped(benchmark::State& state) {
  const std::string text = answer(static_cast<std::size_t>(state.range(0)), true);
  const AIRequest r = batch(20);
  log::set_destination([](log::Stream, std::string_view) {});
  for (auto _ : state) benchmark::DoNotOptimize(read_tagging_answer(text, r));
  log::set_destination({});
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadSimpleFormMapped)->Arg(20)->Arg(120000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vedided::ai

BENCHMARK_MAIN();
