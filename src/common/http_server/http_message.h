// The HTTP/1.1 wire pieces of the HTTP server core: request heads parsed from received bytes and
// response heads written out. Pure functions: thread-safe, no failure values beyond the parse
// status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vedided::http_server {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Largest request head accepted; a longer one is answered 431 and the connection closed.
inline constexpr size_t kMaxRequestHead = 16 * 1024;

struct HttpRequest {
  std::string method;
  std::string target;  // exactly as received
  HeaderList headers;  // names and values as received, values without surrounding blanks
  bool keep_alive = true;
  uint64_t content_length = 0;  // body bytes that follow the head (read and dropped)
  bool chunked = false;         // the body follows in the chunked coding instead
};

enum class ParseStatus {
  kIncomplete,          // the head has not ended yet
  kComplete,            // `request` and `consumed` are set
  kBadRequest,          // 400
  kHeadTooLarge,        // 431
  kNotImplemented,      // 501: a request body in a Transfer-Encoding that is not accepted
  kVersionUnsupported,  // 505
};

// Parses one request head from the front of `data`. Empty lines before the request line are
// skipped, as are bare LF line ends. With `accept_chunked`, a body in the chunked coding alone is
// taken (`chunked` set), and one that also states a Content-Length is a bad request; any other
// Transfer-Encoding is not implemented.
ParseStatus parse_request_head(std::string_view data, HttpRequest& request, size_t& consumed,
                               bool accept_chunked = false);

// The first header named `name` (ASCII case ignored), or nullptr.
const std::string* find_header(const HeaderList& headers, std::string_view name);

std::string_view reason_phrase(int status);

// The status line and `headers` in order, then what the server adds itself: "Content-Length: 0"
// when `add_empty_length` is set, "Connection: close" when `closing`, and "Date"; then the blank
// line.
std::string response_head(int status, const HeaderList& headers, bool add_empty_length,
                          bool closing);

// The IMF-fixdate form of the current time, independent of the process locale.
std::string http_date_now();

}  // namespace vedided::http_server
