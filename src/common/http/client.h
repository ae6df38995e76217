// The HTTP client seam: one client per call of a command, reused for that call's requests (its
// connections are kept between them and closed when the client goes). Blocking: run it on the
// blocking pool, never on the async runtime's threads. One thread at a time per client.
//
// Every client follows at most `max_redirects` redirects, speaks http and https only (redirects
// included; an address without "http://" or "https://" is refused before anything is sent),
// sends "Accept: */*" and no "Expect:", honours the proxy variables of the environment and opens
// its sockets through the process's socket filter (socket_filter.h). Under the loopback guard it
// refuses every host that is not a literal loopback address before any name lookup, redirects
// included, and uses no proxy.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace vedided::http {

// The cap on a body kept in memory when the request sets none: far above any answer of the
// online services, low enough that a hostile or broken one cannot exhaust the memory.
inline constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{16} << 20;

struct ClientOptions {
  // Whole request: connecting, sending and reading the whole body. None: no limit.
  std::optional<std::chrono::milliseconds> request_timeout;
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::optional<std::string> user_agent;
  long max_redirects = 10;
  // When set and true, transfers stop with an error.
  const std::atomic<bool>* cancelled = nullptr;
};

struct Header {
  std::string name;
  std::string value;  // empty: the client's own header of that name is not sent
};

// A request body read piece by piece: fills up to `size` bytes, returns the count, or -1 to stop
// the transfer (the source keeps its own cause).
using BodySource = std::function<long(char* buffer, std::size_t size)>;
// Takes a 2xx response body piece by piece; false stops the transfer (the sink keeps its cause).
using BodySink = std::function<bool(const char* data, std::size_t size)>;

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;  // a `User-Agent` here replaces the client's
  std::optional<std::string> body;
  // Instead of `body`: `body_length` bytes from `body_source`, sent with that Content-Length.
  std::optional<std::uint64_t> body_length;
  BodySource body_source;
  // When set, a 2xx body goes here instead of into Response::body (max_body_bytes still counts).
  BodySink body_sink;
  // Replaces the client's whole-request limit for this request.
  std::optional<std::chrono::milliseconds> timeout;
  // 0: kDefaultMaxBodyBytes for a body kept in Response::body, no cap for one given to body_sink.
  std::size_t max_body_bytes = 0;
  // Reads the final response's body whatever its status (normally only a 2xx body is read).
  bool body_for_any_status = false;
};

struct Response {
  long status = 0;
  // Read only for a status from 200 to 299 (any status with body_for_any_status); else empty.
  std::string body;
  std::string content_type;  // the final answer's Content-Type value, empty when it has none
  // Set when the head arrived but the body could not be read whole (broken connection, time
  // limit, over the cap: "the body is larger than {cap} bytes").
  std::optional<std::string> body_error;
  bool body_over_cap = false;  // the body_error is the request's max_body_bytes

  bool success() const { return status >= 200 && status <= 299; }
};

class Client {
 public:
  // Fails with the cause when the client cannot be set up.
  static Result<Client> create(const ClientOptions& options);

  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  // The final response after redirects. Fails when no response arrives (bad address, refused
  // scheme, name resolution, connection, TLS, too many redirects, a time limit before the head).
  Result<Response> send(const Request& request);

 private:
  struct Handle;
  explicit Client(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

// The cause of a body over its cap, as the online lookups report it: "too large: {body_error}".
std::string too_large_cause(const Response& response);

// Process-wide set-up of the HTTP library; idempotent and thread-safe. Clients call it too.
void global_init();

}  // namespace vedided::http
