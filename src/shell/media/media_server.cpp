#include "shell/media/media_server.h"

#include <array>
#include <asio.hpp>
#include <chrono>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "common/log.h"
#include "shell/media/http_message.h"
#include "shell/media/media_route.h"

namespace vedided::media {

using asio::ip::tcp;

namespace {

// File bodies go out in pieces of at most this size.
constexpr size_t kChunkSize = 256 * 1024;
constexpr size_t kReadSize = 16 * 1024;

class Connection;

}  // namespace

// Everything the serving thread owns. Only that thread touches it once serving has begun.
struct MediaServer::State {
  explicit State(MediaServerContext c) : context(std::move(c)), acceptor(io), retry_timer(io) {}

  void run();
  void accept_next();
  // Stops serving: closes the port and every connection but `keep`, whose answer is still
  // being written.
  void stop_serving(const Connection* keep = nullptr);
  void drop(const std::shared_ptr<Connection>& connection) { connections.erase(connection); }

  MediaServerContext context;
  asio::io_context io;
  tcp::acceptor acceptor;
  asio::steady_timer retry_timer;
  std::set<std::shared_ptr<Connection>> connections;
  bool stopped = false;
};

namespace {

// One client connection: reads a request, has it judged, writes the answer (streaming a file
// body chunk by chunk), then goes on with the next request. Reads and writes never overlap.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(MediaServer::State& state, tcp::socket socket)
      : state_(state), socket_(std::move(socket)) {}

  void start() { read_more(); }

  void close() {
    std::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

 private:
  void read_more() {
    socket_.async_read_some(asio::buffer(read_buf_),
                            [self = shared_from_this()](std::error_code ec, size_t n) {
                              if (!self->socket_.is_open()) return;
                              if (ec) return self->end();
                              self->in_.append(self->read_buf_.data(), n);
                              self->process();
                            });
  }

  // Drops request body bytes still owed, then judges the next complete request head.
  void process() {
    if (discard_ > 0) {
      size_t n = in_.size() < discard_ ? in_.size() : static_cast<size_t>(discard_);
      in_.erase(0, n);
      discard_ -= n;
      if (discard_ > 0) return read_more();
    }
    HttpRequest request;
    size_t consumed = 0;
    switch (parse_request_head(in_, request, consumed)) {
      case ParseStatus::kIncomplete:
        return read_more();
      case ParseStatus::kBadRequest:
        return send_error(400);
      case ParseStatus::kHeadTooLarge:
        return send_error(431);
      case ParseStatus::kNotImplemented:
        return send_error(501);
      case ParseStatus::kVersionUnsupported:
        return send_error(505);
      case ParseStatus::kComplete:
        break;
    }
    in_.erase(0, consumed);
    discard_ = request.content_length;
    size_t n = in_.size() < discard_ ? in_.size() : static_cast<size_t>(discard_);
    in_.erase(0, n);
    discard_ -= n;

    if (!state_.context.running.load(std::memory_order_relaxed)) {
      // Serving ends here: the request gets the server's own empty 500 and the port closes.
      stop_after_ = true;
      state_.stop_serving(this);
      return send_error(500);
    }
    MediaReply reply = answer_media_request(request, state_.context);
    send(std::move(reply), !request.keep_alive);
  }

  // The server's own answer to a request it does not route: empty, and the connection closes.
  void send_error(int status) {
    MediaReply reply;
    reply.status = status;
    send(std::move(reply), true);
  }

  void send(MediaReply reply, bool closing) {
    closing_ = closing;
    head_ = response_head(reply.status, reply.headers, reply.server_adds_length, closing);
    body_ = std::move(reply.body);
    size_t first = 0;
    if (body_ && body_->length > 0) {
      size_t want = body_->length < kChunkSize ? static_cast<size_t>(body_->length) : kChunkSize;
      if (chunk_.size() < want) chunk_.resize(want);
      auto got = read_next_chunk(*body_, chunk_.data(), want);
      if (!got.ok()) return end();  // the file went away after it was checked
      first = *got;
    }
    std::array<asio::const_buffer, 2> buffers = {asio::buffer(head_),
                                                 asio::buffer(chunk_.data(), first)};
    asio::async_write(socket_, buffers, [self = shared_from_this()](std::error_code ec, size_t) {
      self->after_write(ec);
    });
  }

  void after_write(std::error_code ec) {
    if (!socket_.is_open()) return;
    if (ec) return end();  // the client went away; nothing to answer
    if (body_ && body_->length > 0) return stream_next();
    finish_response();
  }

  void stream_next() {
    auto got = read_next_chunk(*body_, chunk_.data(), chunk_.size());
    if (!got.ok()) return end();  // the head is out: closing is the only way to say it failed
    asio::async_write(
        socket_, asio::buffer(chunk_.data(), *got),
        [self = shared_from_this()](std::error_code ec, size_t) { self->after_write(ec); });
  }

  void finish_response() {
    body_.reset();  // closes the file
    if (stop_after_) return state_.stop_serving();
    if (closing_) return end();
    process();
  }

  void end() {
    body_.reset();
    close();
    state_.drop(shared_from_this());
  }

  MediaServer::State& state_;
  tcp::socket socket_;
  std::array<char, kReadSize> read_buf_{};
  std::string in_;
  uint64_t discard_ = 0;
  std::string head_;
  std::vector<char> chunk_;
  std::optional<FileBody> body_;
  bool closing_ = false;
  bool stop_after_ = false;
};

// Accept failures that concern one incoming connection or a passing shortage, not the socket.
bool accept_error_is_fatal(const std::error_code& ec) {
  return ec == asio::error::bad_descriptor || ec == asio::error::invalid_argument ||
         ec == asio::error::not_socket;
}

}  // namespace

void MediaServer::State::run() {
  try {
    io.run();
  } catch (const std::exception& e) {
    log::error_line(std::string("[music-server] Stopped serving: ") + e.what());
  }
}

void MediaServer::State::accept_next() {
  acceptor.async_accept([this](std::error_code ec, tcp::socket socket) {
    if (stopped) return;
    if (ec) {
      if (ec == asio::error::operation_aborted) return;
      if (accept_error_is_fatal(ec)) return stop_serving();
      // Out of descriptors or memory, or the peer gave up: try again shortly.
      retry_timer.expires_after(std::chrono::milliseconds(10));
      retry_timer.async_wait([this](std::error_code wait_ec) {
        if (!wait_ec && !stopped) accept_next();
      });
      return;
    }
    std::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    auto connection = std::make_shared<Connection>(*this, std::move(socket));
    connections.insert(connection);
    connection->start();
    accept_next();
  });
}

void MediaServer::State::stop_serving(const Connection* keep) {
  stopped = true;
  std::error_code ignored;
  acceptor.close(ignored);
  retry_timer.cancel();
  for (auto it = connections.begin(); it != connections.end();) {
    if (it->get() == keep) {
      ++it;
      continue;
    }
    (*it)->close();
    it = connections.erase(it);
  }
}

MediaServer::MediaServer(std::shared_ptr<State> state, uint16_t port)
    : state_(std::move(state)), port_(port) {}

MediaServer::~MediaServer() { stop(); }

Result<std::unique_ptr<MediaServer>> MediaServer::start(MediaServerContext context) {
  auto state = std::make_shared<State>(std::move(context));
  std::error_code ec;
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
  state->acceptor.open(endpoint.protocol(), ec);
  if (!ec) state->acceptor.bind(endpoint, ec);
  if (!ec) state->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Error{"start server failed: " + ec.message()};

  uint16_t port = state->acceptor.local_endpoint(ec).port();
  if (ec || port == 0) return Error{"failed to determine media server port"};

  state->accept_next();
  std::unique_ptr<MediaServer> server(new MediaServer(state, port));
  try {
    server->thread_ = std::thread([state] { state->run(); });
  } catch (const std::system_error& e) {
    return Error{std::string("start server failed: ") + e.what()};
  }
  return server;
}

void MediaServer::stop() {
  if (!thread_.joinable()) return;
  asio::post(state_->io, [state = state_.get()] { state->stop_serving(); });
  thread_.join();
}

void MediaServer::detach() {
  if (thread_.joinable()) thread_.detach();
}

Result<uint16_t> start_media_server(MediaServerContext context) {
  auto server = MediaServer::start(std::move(context));
  if (!server.ok()) return std::move(server).take_error();
  uint16_t port = (*server)->port();
  (*server)->detach();
  return port;
}

std::string base_url_for_port(uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/";
}

}  // namespace vedided::media
