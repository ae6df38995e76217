// The tagging exchange shared by call_ai_tagging and call_ai_tagging_single: the request block on
// stdout, one POST of ai_tagging_body, the answer read in the full form or else in the simple form
// mapped back to the request's songs. Blocking: run it on the blocking pool.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "ai/reply_records.h"
#include "ai/request_records.h"
#include "common/result.h"

namespace vedided::ai {

struct TaggingKind {
  std::string_view path;
  std::chrono::milliseconds timeout;
  bool single;  // the single-track request and closing lines instead of the batch ones
};

inline constexpr TaggingKind kBatchTagging{"/api/ai/tag", std::chrono::seconds(180), false};
inline constexpr TaggingKind kSingleTagging{"/api/ai/tag/single", std::chrono::seconds(120), true};

// One result per song of the answer, or "请求失败: {}", "AI服务错误: {}" or "解析失败: {}".
Result<AIResponseFromWorker> run_tagging(const TaggingKind& kind, const std::string& base_url,
                                         const AIRequest& request);

// The answer in either form; a simple one becomes full songs copied from the first request song
// of each byte-equal id (unmatched songs are dropped). Failures as "解析失败: {second message}".
Result<AIResponseFromWorker> read_tagging_answer(std::string_view text, const AIRequest& request);

}  // namespace vedided::ai
