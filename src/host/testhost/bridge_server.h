// The test host's HTTP/1.1 server on 127.0.0.1 at a port the system chooses, on the program's
// HTTP server core. It reads requests (head and body) on one I/O thread of its own and hands each
// to the handler, which answers it once, from any thread, through the request's channel: with one
// response, or by turning the connection into an event stream that carries pushed chunks in push
// order until the peer goes. A head check may refuse a request before its body is read; answers
// to HEAD carry the head of the GET answer and no body. No deadlines: a test may pause as long as
// it likes. Bounds: kMaxConnections connections, and 64 MiB of heads and unsent replies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/http_server/http_message.h"
#include "common/http_server/server.h"
#include "common/result.h"

namespace vedided::testhost {

// Largest request body accepted; a longer one is answered 400 and the connection closed.
inline constexpr uint64_t kMaxRequestBody = 64ull * 1024 * 1024;

struct BridgeRequest {
  std::string method;
  std::string target;  // exactly as received
  std::string path;    // the target before '?'
  std::string query;   // the target after the first '?', empty without one
  http_server::HeaderList headers;
  std::string body;
};

struct BridgeResponse {
  int status = 200;
  http_server::HeaderList
      headers;       // "Content-Length" is added for `body` unless `read_more` is set
  std::string body;  // sent first
  // When set, the rest of the body, streamed: each call fills up to `capacity` bytes and gives the
  // count, 0 at the end; an error ends the connection. `headers` must then carry Content-Length,
  // else the connection closes after the body.
  std::function<Result<size_t>(char* buffer, size_t capacity)> read_more;
};

// The server side of one event stream. Thread-safe.
class EventStream {
 public:
  virtual ~EventStream() = default;
  // Queues bytes to send after everything queued before; dropped once the stream has closed.
  virtual void push(std::string bytes) = 0;
  virtual bool closed() const = 0;
};

// Answers one request. Thread-safe; exactly one of respond() or start_stream() is to be called.
class ResponseChannel {
 public:
  virtual ~ResponseChannel() = default;
  virtual void respond(BridgeResponse response) = 0;
  // Sends the status line and `headers`, then whatever is pushed. `on_closed` runs once, on the
  // I/O thread, when the peer goes or the server stops.
  virtual std::shared_ptr<EventStream> start_stream(http_server::HeaderList headers,
                                                    std::function<void()> on_closed) = 0;
};

// Called on the I/O thread for every complete request; must not block.
using RequestHandler =
    std::function<void(BridgeRequest request, std::shared_ptr<ResponseChannel> channel)>;

// Judges a request on its head alone, before any of its body is read: nothing admits it; a
// response refuses it, is sent as the answer and closes the connection. I/O thread; must not
// block.
using HeadCheck =
    std::function<std::optional<BridgeResponse>(const http_server::HttpRequest& head)>;

// Connections served at once; one more closes the one idle longest, or with none idle is
// answered 503 and closed at once.
inline constexpr size_t kMaxConnections = 64;

class BridgeServer {
 public:
  // Binds 127.0.0.1:0 and starts the I/O thread. Fails with "start server failed: {}".
  static Result<std::unique_ptr<BridgeServer>> start(RequestHandler handler,
                                                     HeadCheck check_head = {});
  ~BridgeServer();  // stop()
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  uint16_t port() const;
  // Closes the port and every connection, then joins the I/O thread. Answers given later are
  // dropped. Any thread but the I/O thread.
  void stop();

 private:
  explicit BridgeServer(std::unique_ptr<http_server::HttpServer> server);
  std::unique_ptr<http_server::HttpServer> server_;
  std::thread thread_;
};

}  // namespace vedided::testhost
