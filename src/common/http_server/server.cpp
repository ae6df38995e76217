#include "common/http_server/server.h"

#include <sys/sendfile.h>

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "common/http_server/chunked_body.h"
#include "common/text.h"

namespace vedided::http_server {

using asio::ip::tcp;

namespace {

constexpr size_t kHeadReadSize = 16 * 1024;
constexpr size_t kBodyReadSize = 256 * 1024;
// A file body goes out in turns of at most this much, so that one fast reader cannot keep the
// serving thread from the other connections.
constexpr size_t kSendTurn = 4 * 1024 * 1024;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

class Connection;

// Accept failures that concern the listening socket itself, not one incoming connection.
bool accept_error_is_fatal(const std::error_code& ec) {
  return ec == asio::error::bad_descriptor || ec == asio::error::invalid_argument ||
         ec == asio::error::not_socket;
}

// Accept failures that concern only the connection that was being accepted.
bool accept_error_is_passing(const std::error_code& ec) {
  return ec == asio::error::connection_aborted || ec == asio::error::connection_reset ||
         ec == asio::error::try_again || ec == asio::error::interrupted;
}

}  // namespace

// Everything the serving thread owns; only that thread touches it once serving has begun.
struct HttpServer::State : std::enable_shared_from_this<HttpServer::State> {
  State(ServerConfig c, Handler h)
      : config(std::move(c)),
        handler(std::move(h)),
        acceptor(io),
        retry_timer(io),
        workers(std::max(1u, config.worker_threads)) {}

  void accept_next();
  // Ends serving: the port closes, and every connection but `keep` (whose answer is being
  // written) closes; a graceful stop leaves the connections that are handling a request.
  void stop(bool graceful, const Connection* keep = nullptr);
  void drop(const std::shared_ptr<Connection>& connection) { connections.erase(connection); }

  ServerConfig config;
  Handler handler;
  asio::io_context io;
  tcp::acceptor acceptor;
  asio::steady_timer retry_timer;
  asio::thread_pool workers;
  std::set<std::shared_ptr<Connection>> connections;
  bool stopped = false;
  uint16_t port = 0;
};

namespace {

// One peer connection: reads a request head, has it judged, takes the body (to a sink, or
// dropped), writes the answer, then goes on with the next request. Reads and writes never
// overlap; one timer bounds every wait on the peer.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(HttpServer::State& state, tcp::socket socket)
      : state_(state), socket_(std::move(socket)), timer_(state.io), read_buf_(kHeadReadSize) {}

  void start() {
    std::error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
    socket_.native_non_blocking(true, ignored);
    arm(state_.config.head_deadline);
    read_more();
  }

  // Idle: waiting for a request of which nothing has come yet.
  bool idle() const { return phase_ == Phase::kHead && in_.empty(); }

  // Closes the socket; what is pending completes without effect.
  void close() {
    closed_ = true;
    disarm();
    sink_.reset();
    std::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

 private:
  enum class Phase { kHead, kBody, kWorking, kWriting };

  void arm(std::chrono::milliseconds limit) {
    disarm();
    if (limit.count() <= 0) return;
    timer_.expires_after(limit);
    timer_.async_wait([self = shared_from_this(), gen = generation_](std::error_code ec) {
      if (ec || gen != self->generation_ || self->closed_) return;
      if (self->phase_ == Phase::kBody && self->sink_) return self->refuse(self->sink_->stalled());
      self->end();  // the peer kept us waiting too long
    });
  }

  void disarm() {
    ++generation_;
    timer_.cancel();
  }

  void read_more() {
    socket_.async_read_some(asio::buffer(read_buf_),
                            [self = shared_from_this()](std::error_code ec, size_t n) {
                              if (self->closed_) return;
                              if (ec) return self->end();
                              // A refusal sent while this read waited: it closes the connection.
                              if (self->phase_ == Phase::kWriting) return;
                              self->received(n);
                            });
  }

  void received(size_t n) {
    const char* data = read_buf_.data();
    if (phase_ == Phase::kBody) {
      const size_t used = take_body(data, n);
      if (closed_) return;
      if (phase_ == Phase::kBody) {
        arm(state_.config.body_idle);
        return read_more();
      }
      in_.append(data + used, n - used);  // the next request, judged after this one's answer
      return;
    }
    if (in_.empty() && discard_ == 0 && !head_started_) {
      head_started_ = true;  // the head's deadline runs from its first byte
      arm(state_.config.head_deadline);
    }
    in_.append(data, n);
    process();
  }

  // Hands body bytes to the sink; the count used. Ends the body phase when the body is whole
  // (work starts) or refused (the refusal is sent).
  size_t take_body(const char* data, size_t n) {
    if (chunks_) return take_chunks(data, n);
    const size_t used = static_cast<size_t>(std::min<uint64_t>(n, body_left_));
    if (used > 0) {
      if (std::optional<Reply> refused = sink_->write(data, used)) {
        refuse(std::move(*refused));
        return used;
      }
      body_left_ -= used;
    }
    if (body_left_ == 0) finish_body();
    return used;
  }

  // take_body for a chunked body: the decoded data goes to the sink.
  size_t take_chunks(const char* data, size_t n) {
    const std::string_view bytes(data, n);
    size_t pos = 0;
    while (true) {
      size_t used = 0;
      std::string_view piece;
      const ChunkedDecoder::Step step = chunks_->next(bytes.substr(pos), used, piece);
      pos += used;
      switch (step) {
        case ChunkedDecoder::Step::kNeedMore:
          return pos;
        case ChunkedDecoder::Step::kData:
          if (std::optional<Reply> refused = sink_->write(piece.data(), piece.size())) {
            refuse(std::move(*refused));
            return pos;
          }
          break;
        case ChunkedDecoder::Step::kDone:
          finish_body();
          return pos;
        case ChunkedDecoder::Step::kMalformed:
          refuse(sink_->malformed(chunks_->error()));
          return pos;
      }
    }
  }

  // Drops the sink of a body that is not taken whole and sends its refusal; the connection
  // closes after it.
  void refuse(Reply refusal) {
    chunks_.reset();
    sink_.reset();
    send(std::move(refusal), true);
  }

  void finish_body() {
    chunks_.reset();
    std::shared_ptr<BodySink> sink(std::move(sink_));
    start_work([sink] { return sink->finish(); });
  }

  // Drops body bytes still owed by an answered request, then judges the next complete head.
  void process() {
    if (discard_ > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(in_.size(), discard_));
      in_.erase(0, n);
      discard_ -= n;
      if (discard_ > 0) {
        arm(state_.config.body_idle);
        return read_more();
      }
      if (in_.empty()) {
        head_started_ = false;
        arm(keep_alive_limit());
      }
    }
    HttpRequest request;
    size_t consumed = 0;
    switch (parse_request_head(in_, request, consumed, state_.config.chunked_bodies)) {
      case ParseStatus::kIncomplete:
        return read_more();
      case ParseStatus::kBadRequest:
        return send_error(400);
      case ParseStatus::kHeadTooLarge:
        in_.clear();
        in_.shrink_to_fit();
        return send_error(431);
      case ParseStatus::kNotImplemented:
        return send_error(501);
      case ParseStatus::kVersionUnsupported:
        return send_error(505);
      case ParseStatus::kComplete:
        break;
    }
    in_.erase(0, consumed);
    disarm();
    head_started_ = false;
    keep_alive_ = request.keep_alive;

    Answer answer = state_.handler(request);
    if (answer.body) {
      sink_ = std::move(answer.body);
      body_left_ = request.content_length;
      if (request.chunked) {
        chunks_.emplace();
      } else {
        chunks_.reset();
      }
      phase_ = Phase::kBody;
      if (read_buf_.size() < kBodyReadSize) read_buf_.resize(kBodyReadSize);
      const std::string* expect = find_header(request.headers, "Expect");
      const bool more_to_come = request.chunked ? in_.empty() : body_left_ > in_.size();
      if (expect && text::ascii_iequals(*expect, "100-continue") && more_to_come) {
        return write_continue();
      }
      return take_buffered_body();
    }
    if (request.chunked) {
      // Where the unread body ends is known only by decoding it: the connection ends instead.
      keep_alive_ = false;
      in_.clear();
    }
    discard_ = request.content_length;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(in_.size(), discard_));
    in_.erase(0, n);
    discard_ -= n;
    if (answer.work) return start_work(std::move(answer.work));
    send(std::move(answer.reply), !keep_alive_);
  }

  void write_continue() {
    arm(state_.config.write_idle);
    asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                      [self = shared_from_this()](std::error_code ec, size_t) {
                        if (self->closed_) return;
                        if (ec) return self->end();
                        self->take_buffered_body();
                      });
  }

  // Body bytes that came with the head first, then the rest from the socket.
  void take_buffered_body() {
    std::string buffered = std::move(in_);
    in_.clear();
    const size_t used = take_body(buffered.data(), buffered.size());
    if (closed_) return;
    if (phase_ == Phase::kBody) {
      arm(state_.config.body_idle);
      return read_more();
    }
    in_.assign(buffered, used, std::string::npos);
  }

  // Runs blocking work on a worker thread; its reply is sent from the serving thread.
  void start_work(std::function<Reply()> work) {
    phase_ = Phase::kWorking;
    disarm();
    asio::post(state_.workers, [self = shared_from_this(), work = std::move(work),
                                guard = asio::make_work_guard(state_.io)]() mutable {
      std::shared_ptr<Reply> reply = std::make_shared<Reply>(work());
      asio::post(self->state_.io, [self, reply] {
        if (self->closed_) return;
        self->send(std::move(*reply), !self->keep_alive_ || reply->close);
      });
      guard.reset();
    });
  }

  // The server's own answer to a request it cannot take: empty, and the connection closes.
  void send_error(int status) {
    Reply reply;
    reply.status = status;
    send(std::move(reply), true);
  }

  void send(Reply reply, bool closing) {
    phase_ = Phase::kWriting;
    closing_ = closing || reply.close;
    stop_after_ = reply.stop_server;
    if (stop_after_) state_.stop(false, this);
    head_ = response_head(reply.status, reply.headers, reply.add_empty_length, closing_);
    text_ = std::move(reply.text);
    shared_ = std::move(reply.shared);
    file_ = std::move(reply.file);
    std::array<asio::const_buffer, 3> buffers = {
        asio::buffer(head_), asio::buffer(text_),
        shared_ ? asio::buffer(*shared_) : asio::const_buffer()};
    arm(state_.config.write_idle);
    asio::async_write(socket_, buffers, [self = shared_from_this()](std::error_code ec, size_t) {
      if (self->closed_) return;
      if (ec) return self->end();  // the peer went away; nothing to answer
      self->send_file();
    });
  }

  // Sends the file span with sendfile, waiting for room on the socket whenever it is full.
  void send_file() {
    size_t turn = 0;
    while (file_ && file_->length > 0) {
      if (turn >= kSendTurn) {
        asio::post(state_.io, [self = shared_from_this()] {
          if (!self->closed_) self->send_file();
        });
        return;
      }
      off_t offset = static_cast<off_t>(file_->offset);
      const size_t want = static_cast<size_t>(std::min<uint64_t>(file_->length, kSendTurn));
      const ssize_t n = ::sendfile(socket_.native_handle(), file_->file.fd(), &offset, want);
      if (n > 0) {
        file_->offset += static_cast<uint64_t>(n);
        file_->length -= static_cast<uint64_t>(n);
        turn += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        arm(state_.config.write_idle);
        socket_.async_wait(tcp::socket::wait_write,
                           [self = shared_from_this()](std::error_code ec) {
                             if (self->closed_) return;
                             if (ec) return self->end();
                             self->send_file();
                           });
        return;
      }
      // The file failed or ended before the span: the head is out, so closing is the only way
      // left to say it.
      return end();
    }
    finish_response();
  }

  void finish_response() {
    file_.reset();  // closes the file
    text_.clear();
    shared_.reset();
    if (stop_after_) return state_.stop(false);
    if (closing_ || state_.stopped) return end();
    phase_ = Phase::kHead;
    head_started_ = !in_.empty();
    arm(in_.empty() ? keep_alive_limit() : state_.config.head_deadline);
    process();
  }

  std::chrono::milliseconds keep_alive_limit() const {
    return state_.config.keep_alive_idle.count() > 0 ? state_.config.keep_alive_idle
                                                     : std::chrono::milliseconds(0);
  }

  void end() {
    if (closed_) return;
    close();
    file_.reset();
    state_.drop(shared_from_this());
  }

  HttpServer::State& state_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  uint64_t generation_ = 0;
  std::vector<char> read_buf_;
  std::string in_;
  Phase phase_ = Phase::kHead;
  bool head_started_ = true;  // the first head's deadline runs from the accept
  bool keep_alive_ = true;
  uint64_t discard_ = 0;
  uint64_t body_left_ = 0;
  std::optional<ChunkedDecoder> chunks_;  // set while a chunked body is being taken
  std::unique_ptr<BodySink> sink_;
  std::string head_;
  std::string text_;
  std::shared_ptr<const std::string> shared_;
  std::optional<FileBody> file_;
  bool closing_ = false;
  bool stop_after_ = false;
  bool closed_ = false;
};

}  // namespace

void HttpServer::State::accept_next() {
  acceptor.async_accept([self = shared_from_this()](std::error_code ec, tcp::socket socket) {
    if (self->stopped) return;
    if (ec) {
      if (ec == asio::error::operation_aborted) return;
      if (accept_error_is_fatal(ec)) return self->stop(false);
      if (accept_error_is_passing(ec)) return self->accept_next();
      // Out of descriptors or memory: try again after a while.
      self->retry_timer.expires_after(self->config.accept_retry);
      self->retry_timer.async_wait([self](std::error_code wait_ec) {
        if (!wait_ec && !self->stopped) self->accept_next();
      });
      return;
    }
    auto connection = std::make_shared<Connection>(*self, std::move(socket));
    self->connections.insert(connection);
    connection->start();
    self->accept_next();
  });
}

void HttpServer::State::stop(bool graceful, const Connection* keep) {
  stopped = true;
  std::error_code ignored;
  acceptor.close(ignored);
  retry_timer.cancel();
  for (auto it = connections.begin(); it != connections.end();) {
    if (it->get() == keep || (graceful && !(*it)->idle())) {
      ++it;
      continue;
    }
    (*it)->close();
    it = connections.erase(it);
  }
}

Reply text_reply(int status, std::string content_type, std::string body) {
  Reply r;
  r.status = status;
  r.headers.emplace_back("Content-Type", std::move(content_type));
  r.headers.emplace_back("Content-Length", std::to_string(body.size()));
  r.add_empty_length = false;
  r.text = std::move(body);
  return r;
}

Reply shared_reply(int status, std::string content_type, std::shared_ptr<const std::string> body) {
  Reply r;
  r.status = status;
  r.headers.emplace_back("Content-Type", std::move(content_type));
  r.headers.emplace_back("Content-Length", std::to_string(body ? body->size() : 0));
  r.add_empty_length = false;
  r.shared = std::move(body);
  return r;
}

HttpServer::HttpServer(std::shared_ptr<State> state) : state_(std::move(state)) {}

HttpServer::~HttpServer() {
  state_->workers.join();
  // Runs the stop here and the completions it causes, so that nothing queued keeps the state.
  state_->io.restart();
  asio::post(state_->io, [state = state_.get()] { state->stop(false); });
  state_->io.poll();
}

Result<std::unique_ptr<HttpServer>> HttpServer::bind(ServerConfig config, Handler handler) {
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
