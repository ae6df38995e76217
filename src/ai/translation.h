// The lyric translation exchange of call_ai_translate_lyric: one POST of ai_translate_body, the
// answer read as AITranslateLyricResponse. Blocking: run it on the blocking pool.
#pragma once

#include <chrono>
#include <string>

#include "ai/reply_records.h"
#include "ai/request_records.h"
#include "common/result.h"

namespace vedided::ai {

inline constexpr std::string_view kTranslatePath = "/api/ai/translate";
inline constexpr std::chrono::milliseconds kTranslateTimeout = std::chrono::seconds(120);

// The translated text, or "请求失败: {}", "AI翻译服务错误: {}" or "解析失败: {}".
Result<AITranslateLyricResponse> run_translation(
    const std::string& base_url, const AITranslateLyricRequest& request,
    std::chrono::milliseconds timeout = kTranslateTimeout);

}  // namespace vedided::ai
