#include "host/testhost/bridge_server.h"

#include <array>
#include <asio.hpp>
#include <atomic>
#include <deque>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

namespace vedided::testhost {

using asio::ip::tcp;

namespace {

constexpr size_t kChunkSize = 256 * 1024;

class Connection;

}  // namespace

struct BridgeServer::State : std::enable_shared_from_this<BridgeServer::State> {
  State(RequestHandler h, HeadCheck c)
      : handler(std::move(h)), check_head(std::move(c)), acceptor(io) {}

  void accept_next();
  void stop_all();

  RequestHandler handler;
  HeadCheck check_head;
  asio::io_context io;
  tcp::acceptor acceptor;
  std::set<std::shared_ptr<Connection>> connections;  // I/O thread only
  std::atomic<bool> stopped{false};
};

namespace {

// One client connection. Reads a request, waits for its answer, writes it, then reads the next;
// or, once turned into an event stream, writes pushed bytes until the peer goes. Every member
// except the push queue is touched on the I/O thread only.
class Connection final : public EventStream, public std::enable_shared_from_this<Connection> {
 public:
  Connection(BridgeServer::State& server, std::shared_ptr<BridgeServer::State> keep,
             tcp::socket socket)
      : server_(server), keep_(std::move(keep)), socket_(std::move(socket)) {}

  void start() { read_more(); }

  // I/O thread.
  void close() {
    if (closed_.exchange(true)) return;
    std::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    if (on_closed_) {
      auto fn = std::move(on_closed_);
      on_closed_ = nullptr;
      fn();
    }
    server_.connections.erase(shared_from_this());
  }

  // Any thread: the handler's answer.
  void post_response(BridgeResponse response) {
    asio::post(server_.io, [self = shared_from_this(), r = std::move(response)]() mutable {
      self->send(std::move(r));
    });
  }

  // Any thread: turns the connection into an event stream.
  void post_stream_start(media::HeaderList headers, std::function<void()> on_closed) {
    headers.emplace_back("Cache-Control", "no-store");
    push(media::response_head(200, headers, false, true));
    asio::post(server_.io, [self = shared_from_this(), fn = std::move(on_closed)]() mutable {
      if (self->closed_) {
        if (fn) fn();
        return;
      }
      self->streaming_ = true;
      self->on_closed_ = std::move(fn);
      self->in_.clear();
      self->read_more();  // to learn when the peer goes; what it sends is dropped
    });
  }

  void push(std::string bytes) override {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (closed_) return;
    queue_.push_back(std::move(bytes));
    if (flush_posted_) return;
    flush_posted_ = true;
    asio::post(server_.io, [self = shared_from_this()] { self->flush(); });
  }

  bool closed() const override { return closed_; }

 private:
  void read_more() {
    if (reading_ || closed_) return;
    reading_ = true;
    socket_.async_read_some(asio::buffer(read_buf_),
                            [self = shared_from_this()](std::error_code ec, size_t n) {
                              self->reading_ = false;
                              if (self->closed_) return;
                              if (ec) return self->close();
                              if (self->streaming_) return self->read_more();
                              self->in_.append(self->read_buf_.data(), n);
                              self->process();
                            });
  }

  void fail(int status) {
    keep_alive_ = false;
    BridgeResponse r;
    r.status = status;
    r.headers = {{"Content-Type", "text/plain"}};
    send(std::move(r));
  }

  // Takes the next request off the input once its head and body are in.
  void process() {
    if (awaiting_answer_ || writing_ || closed_) return;
    if (!have_head_) {
      size_t consumed = 0;
      request_ = media::HttpRequest{};
      switch (media::parse_request_head(in_, request_, consumed)) {
        case media::ParseStatus::kIncomplete:
          if (in_.size() > media::kMaxRequestHead) return fail(431);
          return read_more();
        case media::ParseStatus::kComplete:
          break;
        case media::ParseStatus::kHeadTooLarge:
          return fail(431);
        case media::ParseStatus::kNotImplemented:
          return fail(501);
        case media::ParseStatus::kVersionUnsupported:
          return fail(505);
        case media::ParseStatus::kBadRequest:
          return fail(400);
      }
      in_.erase(0, consumed);
      if (server_.check_head) {
        if (std::optional<BridgeResponse> refusal = server_.check_head(request_)) {
          keep_alive_ = false;  // the body, if any, is never read
          head_only_ = request_.method == "HEAD";
          in_.clear();
          return send(std::move(*refusal));
        }
      }
      if (request_.content_length > kMaxRequestBody) return fail(400);
      have_head_ = true;
    }
    if (in_.size() < request_.content_length) return read_more();

    BridgeRequest req;
    req.method = std::move(request_.method);
    req.target = std::move(request_.target);
    size_t q = req.target.find('?');
    req.path = req.target.substr(0, q);
    if (q != std::string::npos) req.query = req.target.substr(q + 1);
    req.headers = std::move(request_.headers);
    req.body = in_.substr(0, static_cast<size_t>(request_.content_length));
    in_.erase(0, static_cast<size_t>(request_.content_length));
    keep_alive_ = request_.keep_alive;
    head_only_ = req.method == "HEAD";
    have_head_ = false;
    awaiting_answer_ = true;

    struct Channel final : ResponseChannel {
      std::shared_ptr<Connection> conn;
      std::atomic<bool> used{false};
      void respond(BridgeResponse response) override {
        if (!used.exchange(true)) conn->post_response(std::move(response));
      }
      std::shared_ptr<EventStream> start_stream(media::HeaderList headers,
                                                std::function<void()> on_closed) override {
        if (used.exchange(true)) return nullptr;
        conn->post_stream_start(std::move(headers), std::move(on_closed));
        return conn;
      }
    };
    auto channel = std::make_shared<Channel>();
    channel->conn = shared_from_this();
    server_.handler(std::move(req), std::move(channel));
  }

  void send(BridgeResponse r) {
    awaiting_answer_ = false;
    if (closed_) return;
    bool has_length = media::find_header(r.headers, "Content-Length") != nullptr;
    if (!r.read_more && !has_length && !r.body.empty()) {
      r.headers.emplace_back("Content-Length", std::to_string(r.body.size()));
      has_length = true;
    }
    if (r.read_more && !has_length) keep_alive_ = false;
    bool empty_length = !r.read_more && !has_length;
    out_ = media::response_head(r.status, r.headers, empty_length, !keep_alive_);
    if (head_only_) {
      // The head says what a GET would get; the bytes themselves are not sent.
      head_only_ = false;
      r.read_more = nullptr;
    } else {
      out_ += r.body;
    }
    read_more_fn_ = std::move(r.read_more);
    write_out();
  }

  void write_out() {
    writing_ = true;
    asio::async_write(socket_, asio::buffer(out_),
                      [self = shared_from_this()](std::error_code ec, size_t) {
                        if (self->closed_) return;
                        if (ec) return self->close();
                        self->next_piece();
                      });
  }

  // After a piece of a response went out: the next chunk of a streamed body, or the end.
  void next_piece() {
    if (read_more_fn_) {
      out_.resize(kChunkSize);
      Result<size_t> n = read_more_fn_(out_.data(), out_.size());
      if (!n) return close();
      if (*n > 0) {
        out_.resize(*n);
        return write_out();
      }
      read_more_fn_ = nullptr;
    }
    writing_ = false;
    out_.clear();
    if (!keep_alive_) return close();
    process();
  }

  void flush() {
    if (closed_ || writing_) return;
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      flush_posted_ = false;
      out_.clear();
      for (std::string& piece : queue_) out_ += piece;
      queue_.clear();
    }
    if (out_.empty()) return;
    writing_ = true;
    asio::async_write(socket_, asio::buffer(out_),
                      [self = shared_from_this()](std::error_code ec, size_t) {
                        self->writing_ = false;
                        if (self->closed_) return;
                        if (ec) return self->close();
                        self->flush();
                      });
  }

  BridgeServer::State& server_;
  // Keeps the server's I/O context alive for answers that arrive after stop().
  std::shared_ptr<BridgeServer::State> keep_;
  tcp::socket socket_;
  std::array<char, 16 * 1024> read_buf_{};
  std::string in_;
  media::HttpRequest request_;
  bool have_head_ = false;
  bool awaiting_answer_ = false;
  bool keep_alive_ = true;
  bool head_only_ = false;  // the request being answered is a HEAD
  bool reading_ = false;
  bool writing_ = false;
  bool streaming_ = false;
  std::string out_;
  std::function<Result<size_t>(char*, size_t)> read_more_fn_;
  std::function<void()> on_closed_;

  std::atomic<bool> closed_{false};
  std::mutex queue_mutex_;
  std::deque<std::string> queue_;
  bool flush_posted_ = false;
};

}  // namespace

void BridgeServer::State::accept_next() {
  acceptor.async_accept([this](std::error_code ec, tcp::socket socket) {
    if (stopped) return;
    if (!ec && connections.size() >= kMaxConnections) {
      std::error_code ignored;
      socket.close(ignored);
    } else if (!ec) {
      auto conn = std::make_shared<Connection>(*this, shared_from_this(), std::move(socket));
      connections.insert(conn);
      conn->start();
    }
    accept_next();
  });
}

void BridgeServer::State::stop_all() {
  std::error_code ignored;
  acceptor.close(ignored);
  auto all = connections;
  for (const auto& c : all) c->close();
  connections.clear();
}

Result<std::unique_ptr<BridgeServer>> BridgeServer::start(RequestHandler handler,
                                                          HeadCheck check_head) {
  auto state = std::make_shared<State>(std::move(handler), std::move(check_head));
  std::error_code ec;
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  state->acceptor.open(endpoint.protocol(), ec);
  if (!ec) state->acceptor.bind(endpoint, ec);
  if (!ec) state->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Error{"start server failed: " + ec.message()};
  uint16_t port = state->acceptor.local_endpoint(ec).port();
  if (ec || port == 0) return Error{"start server failed: no port"};
  state->accept_next();
  return std::unique_ptr<BridgeServer>(new BridgeServer(std::move(state), port));
}

BridgeServer::BridgeServer(std::shared_ptr<State> state, uint16_t port)
    : state_(std::move(state)), port_(port) {
  thread_ = std::thread([s = state_] {
    auto guard = asio::make_work_guard(s->io);
    s->io.run();
  });
}

BridgeServer::~BridgeServer() { stop(); }

void BridgeServer::stop() {
  if (!thread_.joinable()) return;
  asio::post(state_->io, [s = state_] {
    s->stopped = true;
    s->stop_all();
    s->io.stop();
  });
  thread_.join();
}

}  // namespace vedided::testhost
