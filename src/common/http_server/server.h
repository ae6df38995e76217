// The one HTTP/1.1 server core behind every listening port of the program: asynchronous per
// connection on one serving thread, a bounded request head (431 past kMaxRequestHead), a deadline
// for each head, idle limits for bodies and slow readers, request bodies streamed to a sink,
// file bodies sent by the kernel (sendfile), blocking work on a few worker threads, and two stops:
// at once, or gracefully (the port closes at once, requests under way finish). The handler and
// sinks are called on the serving thread, BodySink::finish and Answer::work on a worker thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/http_server/http_message.h"
#include "common/open_file.h"
#include "common/result.h"

namespace vedided::http_server {

// A span of an open file that a reply sends as its body.
struct FileBody {
  fs::OpenFile file;
  uint64_t offset = 0;  // next byte to send
  uint64_t length = 0;  // bytes still to send
};

struct Reply {
  int status = 500;
  HeaderList headers;            // in the order they are to be sent
  bool add_empty_length = true;  // the server adds "Content-Length: 0" (an empty body)
  std::string text;              // bytes sent after the head; its length must be in `headers`
  // Immutable bytes shared with other replies (one manifest for many peers, say), sent after
  // `text` without a copy per connection; their length counts in the Content-Length too.
  std::shared_ptr<const std::string> shared;
  std::optional<FileBody> file;  // or a file span, sent after the head
  bool close = false;            // the connection closes after this reply
  bool stop_server = false;      // serving ends: other connections close now, this one after
};

// A reply whose body is `body`, with "Content-Type" and "Content-Length" in that order.
Reply text_reply(int status, std::string content_type, std::string body);
// The same with shared bytes as the body (null: an empty body); they are never copied.
Reply shared_reply(int status, std::string content_type, std::shared_ptr<const std::string> body);

// Takes one request body as it arrives. Destroyed without finish() when the body does not
// arrive whole (the peer went, stalled or the server stopped): it must then leave nothing.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // The next bytes of the body; a reply refuses the rest of it (the connection then closes).
  virtual std::optional<Reply> write(const char* data, size_t size) = 0;
  // The whole body has arrived.
  virtual Reply finish() = 0;
  // The body stopped coming for longer than the body idle limit: the refusal sent before the
  // connection closes (the sink is dropped right after).
  virtual Reply stalled() = 0;
  // A chunked body whose framing broke (`cause` says how): the refusal sent before the
  // connection closes (the sink is dropped right after).
  virtual Reply malformed(const std::string& cause) = 0;
};

// What the handler makes of a request head: a reply now, blocking work that gives the reply, or
// a sink for the body (then the reply comes from its finish()). A request body that no sink takes
// is read and dropped; a chunked one instead ends the connection after the reply.
struct Answer {
  Reply reply;
  std::function<Reply()> work;
  std::unique_ptr<BodySink> body;
};

using Handler = std::function<Answer(const HttpRequest& request)>;

struct ServerConfig {
  std::string address = "127.0.0.1";  // IPv4, numeric
  uint16_t port = 0;                  // 0: a port the system chooses
  bool reuse_address = false;         // SO_REUSEADDR, so that a stopped server's port binds again
  // A request head must be whole this long after the connection opened or its first byte came.
  std::chrono::milliseconds head_deadline{10000};
  // Limits on waiting for the peer; zero means none. Keep-alive: between requests. Body: between
  // bytes of a request body. Write: between bytes that the peer takes of a reply.
  std::chrono::milliseconds keep_alive_idle{0};
  std::chrono::milliseconds body_idle{60000};
  std::chrono::milliseconds write_idle{0};
  // After a failed accept that is not about one connection (no descriptors left, say).
  std::chrono::milliseconds accept_retry{10};
  unsigned worker_threads = 2;
  // Request bodies in the chunked coding are taken (decoded for the sink); without it a
  // Transfer-Encoding is answered 501.
  bool chunked_bodies = false;
};

class HttpServer {
 public:
  // Opens the listening socket. The error is the system's text of the failed step.
  static Result<std::unique_ptr<HttpServer>> bind(ServerConfig config, Handler handler);
  // Stops at once. Not while run() is running: stop and wait for it first.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  uint16_t port() const;
  // Serves on the calling thread until a stop has ended every connection. Once per server.
  // Fails with the text of an error that ended serving.
  Status run();
  // Any thread. Closes the port and every connection.
  void stop_now();
  // Any thread. Closes the port and idle connections; requests under way finish, then their
  // connections close.
  void stop_gracefully();

  struct State;

 private:
  explicit HttpServer(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace vedided::http_server
