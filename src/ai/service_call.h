// One POST of a compact JSON body to the AI service on a client of its own, with the status
// check and the raw-answer block on stdout. Blocking: run it on the blocking pool.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vedided::ai {

// Answers larger than this are not read, so a hostile service cannot exhaust memory; they fail
// with "解析失败: too large: ..." and the raw-answer block says so.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{16} << 20;

// The texts that tell the tagging and translation exchanges apart.
struct ExchangeTexts {
  std::string_view send_failed;  // stderr, before the client's error text: "AI请求失败: "
  std::string_view
      status_error;  // "AI服务错误": stderr "{} ({status}): {body}", page "{}: {status}"
  std::string_view raw_title;  // stdout line before the raw answer: "=== AI原始响应 ==="
};

struct Exchange {
  std::string base_url;  // the AI service's base URL, without a trailing '/'
  std::string_view path;
  std::chrono::milliseconds timeout;  // the whole request, from connecting to the body's end
  ExchangeTexts texts;
};

// The answer's text for a 2xx status (empty when the body could not be read whole), or the
// page's error: "请求失败: {cause}" when no answer arrived, "{status_error}: {status}" otherwise,
// "解析失败: too large: ..." for a 2xx answer over kMaxAnswerBytes.
Result<std::string> post_json(const Exchange& exchange, std::string body);

// Writes `text` to stdout one line per line feed (a lone line when it holds none).
void output_lines(std::string_view text);

}  // namespace vedided::ai
