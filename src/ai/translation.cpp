/*
 * Sends one lyric translation request and parses the reply, stopping at the first failure. A
 * transport or service error from post_json is passed on unchanged, while a parse error is logged
 * here and returned with its own prefix.
 */
#include "ai/translation.h"

#include <utility>

#include "ai/service_call.h"
#include "common/json/json.h"
#include "common/log.h"

namespace vedided::ai {

Result<AITranslateLyricResponse> run_translation(const std::string& base_url,
                                                 const AITranslateLyricRequest& request,
                                                 std::chrono::milliseconds timeout) {
  // Static storage keeps these texts alive for the whole program, however the Exchange refers to
  // them.
  static constexpr ExchangeTexts kTexts{"AI翻译请求失败: ", "AI翻译服务错误",
                                        "=== AI翻译原始响应 ==="};
  Result<std::string> answer = post_json(Exchange{base_url, kTranslatePath, timeout, kTexts},
                                         json::write_value(ai_translate_body(request)));
  if (!answer) return std::move(answer).take_error();
  Result<AITranslateLyricResponse> reply = AITranslateLyricResponse::deserialize(*answer);
  if (!reply) {
    log::error_line("解析AI翻译响应失败: " + reply.error());
    return Error{"解析失败: " + reply.error()};
  }
  log::output_line("=== AI翻译完成 ===");
  return reply;
}

}  // namespace vedided::ai
