// The local media server: HTTP/1.1 on 127.0.0.1 at a port the system chooses, serving library
// files to the page from a thread of its own, on the program's HTTP server core. Requests are
// judged one at a time in arrival order; idle keep-alive connections and slow readers never hold
// up other clients, and a request head must be whole within 10 s. Serving stops at the
// first request after the running flag is cleared (answered with an empty 500), or on stop().
// Every path begins with a secret of this run (run_secret.h), which the page has in its base URL:
// a request without it is answered with a bare 404 and its connection closes, so no other local
// process reaches a library byte or holds a place longer than a head under way.
// Bounds: kMediaConnections connections (a page opens a handful; when full, a connection that has
// not shown the secret makes room first, else one of the page's that is not moving, such as a
// player that stopped reading, so the page's new requests are answered while others crowd the
// port and what it streams keeps going), each holding its socket and the file it sends; 16 MiB of
// request heads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "common/result.h"
#include "shell/media/media_context.h"

namespace vedided::media {

inline constexpr size_t kMediaConnections = 64;

// Where the page reaches a running server: its port and the secret that begins every path.
struct MediaEndpoint {
  uint16_t port = 0;
  std::string secret;
};

class MediaServer {
 public:
  // Draws the run's secret, binds the listening socket and starts the serving thread. Fails with
  // "start server failed: {}" or "failed to determine media server port".
  static Result<std::unique_ptr<MediaServer>> start(MediaServerContext context);
  ~MediaServer();  // stop()
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  uint16_t port() const { return endpoint_.port; }
  const MediaEndpoint& endpoint() const { return endpoint_; }
  // Closes the port and every connection and waits for the thread to end. Any thread but the
  // serving one.
  void stop();
  // Leaves the thread to serve for the rest of the process.
  void detach();

  struct State;

 private:
  MediaServer(std::shared_ptr<State> state, MediaEndpoint endpoint);
  std::shared_ptr<State> state_;
  std::thread thread_;
  MediaEndpoint endpoint_;
};

// Starts the server for the life of the process and returns where the page reaches it.
Result<MediaEndpoint> start_media_server(MediaServerContext context);

}  // namespace vedided::media
