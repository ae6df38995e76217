// The steps every online lookup shares: building the call's client, sending one request and
// reading its reply as a generic JSON value, and taking fields from that value by key and type
// (a missing key, a null or another type is simply absent). Blocking; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/http/client.h"
#include "common/result.h"

namespace vedided::online_metadata {

// The user agent of the metadata services, with the project's web address as contact link.
inline constexpr const char* kMetadataUserAgent = "Vedided/1.0 (https://www.vedided.com)";

// The metadata services' client settings, in their order: the whole-request limit, the
// connection limit, the metadata user agent.
http::ClientOptions metadata_client_options(std::chrono::seconds request_limit,
                                            std::chrono::seconds connect_limit);

// An optional argument as log lines show it: "None", or Some("...") with the text quoted.
std::string debug_form(const std::optional<std::string>& value);

// Fails with "创建 HTTP 客户端失败: {cause}".
Result<http::Client> make_client(const http::ClientOptions& options);

// Sends `request` and parses the whole body as JSON. Fails with "网络错误: {}" when no response
// arrives, "HTTP {number reason}" for a status outside 2xx (the body unread), and "解析失败: {}"
// when the body cannot be read or is not JSON; a body over the client's cap is "网络错误: too
// large: ...".
Result<nlohmann::json> fetch_json(http::Client& client, const http::Request& request);

// The member `key` of an object; null when `value` is not an object, lacks it or holds null.
const nlohmann::json* member(const nlohmann::json& value, std::string_view key);
const nlohmann::json* member(const nlohmann::json* value, std::string_view key);
// The first element of the non-empty array under `key`; null otherwise.
const nlohmann::json* first_element(const nlohmann::json* value, std::string_view key);

std::optional<std::string> text_of(const nlohmann::json* value);
// A JSON array's string elements in order, joined by `separator`; other elements are skipped.
// Nothing when `value` is not an array or holds no string.
std::optional<std::string> joined_texts(const nlohmann::json* value, std::string_view separator);
// A JSON integer that is 0 or more; fractions, negatives and other types give nothing.
std::optional<uint64_t> non_negative_integer_of(const nlohmann::json* value);

}  // namespace vedided::online_metadata
