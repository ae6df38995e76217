/*
 * Fetches JSON replies over HTTP and reads single fields out of them. A client from make_client
 * goes to fetch_json, which turns one exchange into a parsed document or an error text whose
 * prefix tells the kind of failure. The pointer-taking helpers accept null and pass absence on, so
 * calls can be nested, as in text_of(member(first_element(&reply, "a"), "b")), with one test at
 * the end. The pointers they return lead into the parsed document, which must stay alive and
 * unchanged while they are used.
 */
#include "online_metadata/service_reply.h"

#include <nlohmann/json.hpp>

#include "common/http/status_text.h"
#include "common/json/json.h"
#include "common/text.h"

namespace vedided::online_metadata {

http::ClientOptions metadata_client_options(std::chrono::seconds request_limit,
                                            std::chrono::seconds connect_limit) {
  http::ClientOptions options;
  options.request_timeout = request_limit;
  options.connect_timeout = connect_limit;
  options.user_agent = kMetadataUserAgent;
  return options;
}

std::string debug_form(const std::optional<std::string>& value) {
  return value ? "Some(" + text::quoted_form(*value) + ")" : "None";
}

Result<http::Client> make_client(const http::ClientOptions& options) {
  Result<http::Client> client = http::Client::create(options);
  if (!client) return Error{"创建 HTTP 客户端失败: " + client.error()};
  return client;
}

Result<nlohmann::json> fetch_json(http::Client& client, const http::Request& request) {
  Result<http::Response> response = client.send(request);
  if (!response) return Error{"网络错误: " + response.error()};
  // The status is judged before the body, so a 404 whose body also failed to arrive is reported as
  // its HTTP status.
  if (!response->success()) return Error{"HTTP " + http::status_text(response->status)};
  // A reply over the client's cap is refused as a network failure: it was never read whole.
  if (response->body_over_cap) return Error{"网络错误: " + http::too_large_cause(*response)};
  if (response->body_error) return Error{"解析失败: " + *response->body_error};
  Result<nlohmann::json> parsed = json::read_text<nlohmann::json>(response->body);
  if (!parsed) return Error{"解析失败: " + parsed.error()};
  return parsed;
}

const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  if (it == value.end() || it->is_null()) return nullptr;
  return &*it;
}

const nlohmann::json* member(const nlohmann::json* value, std::string_view key) {
  return value == nullptr ? nullptr : member(*value, key);
}

const nlohmann::json* first_element(const nlohmann::json* value, std::string_view key) {
  const nlohmann::json* list = member(value, key);
  if (list == nullptr || !list->is_array() || list->empty()) return nullptr;
  return &list->front();
}

std::optional<std::string> text_of(const nlohmann::json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::string> joined_texts(const nlohmann::json* value, std::string_view separator) {
  if (value == nullptr || !value->is_array()) return std::nullopt;
  // Unset until the first string arrives, which tells "no strings" from a joined text that is
  // itself empty. It also decides the separator: ["a", 1, "b"] with ", " gives "a, b", with
  // nothing doubled for the skipped 1.
  std::optional<std::string> out;
  for (const nlohmann::json& element : *value) {
    if (!element.is_string()) continue;
    if (out) {
      out->append(separator);
    } else {
      out.emplace();
    }
    out->append(element.get_ref<const std::string&>());
  }
  return out;
}

std::optional<uint64_t> non_negative_integer_of(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  // Tested first because is_number_integer() also holds for unsigned values, and reading one above
  // the int64_t maximum as int64_t would not keep its value. A stored -1 reaches the second test
  // and fails its sign check.
  if (value->is_number_unsigned()) return value->get<uint64_t>();
  if (value->is_number_integer() && value->get<int64_t>() >= 0) {
    return static_cast<uint64_t>(value->get<int64_t>());
  }
  return std::nullopt;
}

}  // namespace vedided::online_metadata
