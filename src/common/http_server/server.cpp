#include "common/http_server/server.h"

#include <signal.h>

#include <asio.hpp>
#include <mutex>
#include <system_error>
#include <utility>

#include "common/http_server/internal/connection.h"
#include "common/http_server/internal/server_state.h"

namespace vedided::http_server {

using asio::ip::tcp;

Reply text_reply(int status, std::string content_type, std::string body) {
  Reply r;
  r.status = status;
  r.headers.emplace_back("Content-Type", std::move(content_type));
  r.headers.emplace_back("Content-Length", std::to_string(body.size()));
  r.add_empty_length = false;
  r.text = std::move(body);
  return r;
}

Reply BodySink::finish() { return Reply{}; }

HttpServer::HttpServer(std::shared_ptr<State> state) : state_(std::move(state)) {}

HttpServer::~HttpServer() {
  state_->join_workers();
  // Runs the stop here and the completions it causes, so that nothing queued keeps the state.
  state_->io.restart();
  asio::post(state_->io, [state = state_.get()] { state->stop(false); });
  state_->io.poll();
}

namespace {

// A file body goes out by sendfile, which cannot be told not to raise SIGPIPE: a peer that resets
// its connection mid-download would end the whole process. Broken pipes are answered as write
// errors instead, for the life of the process, once any server exists.
void ignore_broken_pipes() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    (void)::sigaction(SIGPIPE, &ignore, nullptr);
  });
}

}  // namespace

Result<std::unique_ptr<HttpServer>> HttpServer::bind(ServerConfig config, Handler handler) {
  ignore_broken_pipes();
  std::error_code ec;
  const asio::ip::address_v4 address = asio::ip::make_address_v4(config.address, ec);
  if (ec) return Error{ec.message()};
  const tcp::endpoint endpoint(address, config.port);
  const bool reuse = config.reuse_address;
  auto state = std::make_shared<State>(std::move(config), std::move(handler));
  state->acceptor.open(endpoint.protocol(), ec);
  if (!ec && reuse) state->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) state->acceptor.bind(endpoint, ec);
  if (!ec) state->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Error{ec.message()};
  state->port = state->acceptor.local_endpoint(ec).port();
  if (ec) return Error{ec.message()};
  state->accept_next();
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(state)));
}

uint16_t HttpServer::port() const { return state_->port; }

ServerLoad HttpServer::load() const {
  ServerLoad load;
  load.connections = state_->load_connections.load(std::memory_order_relaxed);
  load.held_bytes = state_->load_held.load(std::memory_order_relaxed);
  load.held_peak = state_->load_held_peak.load(std::memory_order_relaxed);
  load.waiting_for_memory = state_->load_waiting.load(std::memory_order_relaxed);
  load.refused = state_->load_refused.load(std::memory_order_relaxed);
  return load;
}

Status HttpServer::run() {
  try {
    state_->io.run();
  } catch (const std::exception& e) {
    return Error{e.what()};
  }
  return ok_status();
}

void HttpServer::stop_now() {
  asio::post(state_->io, [state = state_] { state->stop(false); });
}

void HttpServer::stop_gracefully() {
  asio::post(state_->io, [state = state_] { state->stop(true); });
}

}  // namespace vedided::http_server
