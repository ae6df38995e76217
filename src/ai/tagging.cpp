/*
 * Runs one tagging exchange from request to typed answer. run_tagging builds the body, logs it,
 * posts it and hands the reply text to read_tagging_answer, which tries the full form before the
 * simple one. Errors travel back as Result values, so the closing line is printed only after a
 * successful parse. The TaggingKind passed in selects path, timeout and log wording; parsing is
 * the same for both kinds.
 */
#include "ai/tagging.h"

#include <utility>
#include <vector>

#include "ai/debug_text.h"
#include "ai/service_call.h"
#include "common/json/json.h"
#include "common/log.h"

namespace vedided::ai {

namespace {

constexpr ExchangeTexts kTaggingTexts{"AI请求失败: ", "AI服务错误", "=== AI原始响应 ==="};

// "None", "Some(None)" or "Some(Some(\"title\"))" for the request's first song.
std::string first_title(const AIRequest& request) {
  if (request.songs.empty()) return "None";
  const auto& title = request.songs.front().title;
  if (!title) return "Some(None)";
  return "Some(Some(" + debug_quoted(*title) + "))";
}

void log_request(const TaggingKind& kind, const AIRequest& request, const std::string& pretty) {
  if (kind.single) {
    log::output_line("=== AI单个打标签请求 ===");
    log::output_line("歌曲: " + first_title(request));
  } else {
    std::vector<std::string> ids;
    ids.reserve(request.songs.size());
    for (const AISongInput& s : request.songs) ids.push_back(s.id);
    log::output_line("=== AI批量打标签请求 ===");
    log::output_line("歌曲数量: " + std::to_string(request.songs.size()));
    log::output_line("歌曲ID列表: " + debug_list(ids));
  }
  output_lines("完整请求: " + pretty);
  log::output_line("=== 请求结束 ===");
}

}  // namespace

Result<AIResponseFromWorker> read_tagging_answer(std::string_view text, const AIRequest& request) {
  Result<AIResponseFromWorker> full = AIResponseFromWorker::deserialize(text);
  if (full) return full;
  // A failed full parse is only logged; the caller sees the simple parse's error if that fails
  // too.
  log::error_line("解析完整格式失败: " + full.error() + ", 尝试解析简单格式");
  Result<AIResponseSimple> simple = AIResponseSimple::deserialize(text);
  if (!simple) {
    log::error_line("解析简单格式也失败: " + simple.error());
    return Error{"解析失败: " + simple.error()};
  }
  AIResponseFromWorker out;
  // Output follows the answer's order, not the request's. An id the answer repeats yields one
  // entry each time, and if no id matches, the result is an empty list that still counts as
  // success.
  for (AISongOutputSimple& song : simple->songs) {
    for (const AISongInput& sent : request.songs) {
      if (sent.id != song.id) continue;
      // The tags are moved out, which is sound because the break ends the search at the first
      // match, so one answer song is never used twice.
      out.songs.push_back(AISongOutputFromWorker{sent.id, sent.file_path, std::move(song.tags)});
      break;
    }
  }
  return out;
}

Result<AIResponseFromWorker> run_tagging(const TaggingKind& kind, const std::string& base_url,
                                         const AIRequest& request) {
  const nlohmann::json body = ai_tagging_body(request);
  // Logged before the POST so the request is on stdout even when the call fails. The indented text
  // is for the log only; the body is serialized again for sending.
  log_request(kind, request, json::write_value(body, json::Layout::kPretty));
  Result<std::string> answer = post_json(Exchange{base_url, kind.path, kind.timeout, kTaggingTexts},
                                         json::write_value(body));
  if (!answer) return std::move(answer).take_error();
  Result<AIResponseFromWorker> result = read_tagging_answer(*answer, request);
  if (!result) return result;
  log::output_line(kind.single ? std::string("=== AI单个打标签完成 ===")
                               : "=== AI打标签完成，共 " + std::to_string(result->songs.size()) +
                                     " 首歌曲 ===");
  return result;
}

}  // namespace vedided::ai
