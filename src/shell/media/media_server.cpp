/*
 * Binds an HTTP server to a loopback port and runs it on one thread, passing each request through
 * the running flag, the run's secret and then the media route. The configuration, the secret and
 * the callbacks are set up before the bind, and the thread starts only once the port is known. The
 * shared State holds what the callbacks read, and the thread owns a share of it, so serving can go
 * on after the MediaServer object is gone. The handle either stops and joins the thread or
 * detaches it.
 */
#include "shell/media/media_server.h"

#include <chrono>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/http_server/server.h"
#include "common/log.h"
#include "shell/media/media_route.h"
#include "shell/media/run_secret.h"

namespace vedided::media {

namespace {

// The page's player may pause for as long as it likes: only request heads have a deadline, and
// a reader that stops taking an answer is never cut.
http_server::ServerConfig media_server_config() {
  http_server::ServerConfig config;
  config.address = "127.0.0.1";
  // Port 0 lets the system choose; `start` reads the chosen port back after the bind.
  config.port = 0;
  config.head_deadline = std::chrono::seconds(10);
  config.worker_threads = 1;  // unused: every answer is made on the serving thread
  config.quick_threads = 1;
  config.max_connections = kMediaConnections;
  config.max_connections_per_peer = kMediaConnections;  // every peer is this machine
  config.memory_limit = size_t{16} << 20;
  return config;
}

http_server::Answer answer(const http_server::HttpRequest& request,
                           const MediaServerContext& context, std::string_view secret) {
  http_server::Answer out;
  // Tested before the secret, so whichever request is answered first after the flag is cleared
  // ends serving. Relaxed order is enough because no other data is published through the flag.
  if (!context.running.load(std::memory_order_relaxed)) {
    // Serving ends here: the request gets the server's own empty 500 and the port closes.
    out.reply.status = 500;
    out.reply.close = true;
    out.reply.stop_server = true;
    return out;
  }
  const std::optional<std::string_view> target = after_run_secret(request.target, secret);
  if (!target) {
    out.reply.status = 404;  // a stranger's: nothing of the library, not even a diagnostic
    return out;
  }
  // The route sees only the part after the secret as its target, though `request.target` still
  // holds the whole.
  MediaReply reply = answer_media_request(request, *target, context);
  out.reply.status = reply.status;
  out.reply.headers = std::move(reply.headers);
  out.reply.add_empty_length = reply.server_adds_length;
  out.reply.file = std::move(reply.body);
  return out;
}

}  // namespace

// Members are destroyed in reverse order, so `server` goes first, while the context and the secret
// its callbacks refer to still exist. Keep it last.
struct MediaServer::State {
  State(MediaServerContext c, std::string s) : context(std::move(c)), secret(std::move(s)) {}
  MediaServerContext context;
  const std::string secret;
  std::unique_ptr<http_server::HttpServer> server;
};

MediaServer::MediaServer(std::shared_ptr<State> state, MediaEndpoint endpoint)
    : state_(std::move(state)), endpoint_(std::move(endpoint)) {}

MediaServer::~MediaServer() { stop(); }

Result<std::unique_ptr<MediaServer>> MediaServer::start(MediaServerContext context) {
  Result<std::string> secret = make_run_secret();
  if (!secret.ok()) return Error{"start server failed: " + secret.error()};
  auto state = std::make_shared<State>(std::move(context), std::move(*secret));
  http_server::ServerConfig config = media_server_config();
  // The view stays valid because `secret` is const and State stays where make_shared put it; the
  // server that holds this callback is itself owned by that State.
  config.is_client =
      [secret = std::string_view(state->secret)](const http_server::HttpRequest& request) {
        return after_run_secret(request.target, secret).has_value();
      };
  // The handler takes a bare pointer on purpose: State owns the server, so a shared pointer here
  // would form a cycle and neither would ever be freed.
  auto bound = http_server::HttpServer::bind(
      std::move(config), [state = state.get()](const http_server::HttpRequest& request) {
        return answer(request, state->context, state->secret);
      });
  if (!bound.ok()) return Error{"start server failed: " + bound.error()};
  state->server = std::move(bound).value();
  const uint16_t port = state->server->port();
  if (port == 0) return Error{"failed to determine media server port"};

  // The constructor is private, which rules out make_unique. No thread runs yet, so an early
  // return from here on destroys the object without waiting.
  std::unique_ptr<MediaServer> server(new MediaServer(state, MediaEndpoint{port, state->secret}));
  try {
    // The thread's own share of State keeps the server, context and secret alive after `detach`,
    // until `run` returns.
    server->thread_ = std::thread([state] {
      Status served = state->server->run();
      if (!served.ok()) log::error_line("[music-server] Stopped serving: " + served.error());
    });
  } catch (const std::system_error& e) {
    return Error{std::string("start server failed: ") + e.what()};
  }
  return server;
}

void MediaServer::stop() {
  // True before the thread has started and after an earlier stop or detach, so the destructor can
  // call this in every case.
  if (!thread_.joinable()) return;
  // Must come before the join, which would otherwise wait for a server that has no reason to end.
  state_->server->stop_now();
  thread_.join();
}

void MediaServer::detach() {
  if (thread_.joinable()) thread_.detach();
}

Result<MediaEndpoint> start_media_server(MediaServerContext context) {
  auto server = MediaServer::start(std::move(context));
  if (!server.ok()) return std::move(server).take_error();
  // A copy, because the MediaServer is destroyed when this function returns. Detaching it first
  // makes that destructor's `stop` do nothing, so the thread serves on.
  MediaEndpoint endpoint = (*server)->endpoint();
  (*server)->detach();
  return endpoint;
}

}  // namespace vedided::media
