/*
 * Sends one request and turns its outcome into answer text or an error for the page, logging on
 * the way. A client or transport failure ends early through send_failed. The status is checked
 * before the size, so an oversized answer with a failing status is reported by its status. Only a
 * 2xx answer reaches the raw-answer block, which is closed on both of its exits.
 */
#include "ai/service_call.h"

#include <utility>

#include "ai/body_text.h"
#include "common/http/client.h"
#include "common/http/status_text.h"
#include "common/log.h"

namespace vedided::ai {

namespace {

Error send_failed(const ExchangeTexts& texts, const std::string& cause) {
  log::error_line(std::string(texts.send_failed) + cause);
  return Error{"请求失败: " + cause};
}

}  // namespace

void output_lines(std::string_view text) {
  for (;;) {
    // Text ending in a line feed gives a final empty line: "a\n" is written as "a" and then "".
    const std::size_t nl = text.find('\n');
    log::output_line(text.substr(0, nl));
    if (nl == std::string_view::npos) return;
    text.remove_prefix(nl + 1);
  }
}

Result<std::string> post_json(const Exchange& exchange, std::string body) {
  // A client with the library's defaults: no user agent and no connection limit of its own.
  Result<http::Client> client = http::Client::create(http::ClientOptions{});
  if (!client) return send_failed(exchange.texts, client.error());

  http::Request request;
  request.method = "POST";
  request.url = exchange.base_url + std::string(exchange.path);
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = std::move(body);
  request.timeout = exchange.timeout;
  request.max_body_bytes = kMaxAnswerBytes;
  // Asks for the body of a failing status too, since it is logged below; the page gets only the
  // status.
  request.body_for_any_status = true;

  Result<http::Response> sent = client->send(request);
  if (!sent) return send_failed(exchange.texts, sent.error());
  const http::Response& response = *sent;

  const bool readable = !response.body_error.has_value();
  if (!response.success()) {
    const std::string status = http::status_text(response.status);
    const std::string text =
        readable ? body_text(response.body, response.content_type) : std::string("未知错误");
    log::error_line(std::string(exchange.texts.status_error) + " (" + status + "): " + text);
    return Error{std::string(exchange.texts.status_error) + ": " + status};
  }

  log::output_line(exchange.texts.raw_title);
  if (response.body_over_cap) {
    // Not an empty answer: say in the raw-answer block and in the error that it was too large.
    const std::string cause = http::too_large_cause(response);
    output_lines(cause);
    log::output_line("=== 响应结束 ===");
    const std::string error = "解析失败: " + cause;
    log::error_line(error);
    return Error{error};
  }
  // A body that broke off gives empty text and still counts as success, so the caller has to
  // handle "".
  std::string text = readable ? body_text(response.body, response.content_type) : std::string();
  output_lines(text);
  log::output_line("=== 响应结束 ===");
  return text;
}

}  // namespace vedided::ai
