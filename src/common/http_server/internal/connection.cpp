#include "common/http_server/internal/connection.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "common/text.h"

namespace vedided::http_server {

using asio::ip::tcp;

namespace {

// A file body goes out in turns of at most this much, and reads take at most this much before
// other connections get their turn.
constexpr size_t kSendTurn = 4 * 1024 * 1024;
constexpr size_t kReadTurn = 1024 * 1024;
constexpr size_t kStreamPiece = 64 * 1024;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// What a string holds beyond the object itself.
size_t heap_bytes(const std::string& s) {
  return s.capacity() > std::string().capacity() ? s.capacity() : 0;
}

// The reply to a request that a Responder gives later; posted to the serving thread.
class ConnectionResponder final : public Responder {
 public:
  ConnectionResponder(std::shared_ptr<HttpServer::State> state,
                      std::weak_ptr<Connection> connection, uint64_t request)
      : state_(std::move(state)), connection_(std::move(connection)), request_(request) {}

  ~ConnectionResponder() override {
    if (replied_.load()) return;
    Reply failed;  // the server's own empty 500
    failed.close = true;
    post(std::move(failed));
  }

  void reply(Reply reply) override {
    if (replied_.exchange(true)) {
      // Only the first counts; a source of a later one is told it will never be pulled.
      if (reply.stream) {
        asio::post(state_->io, [stream = std::move(reply.stream)] { stream->closed(); });
      }
      return;
    }
    post(std::move(reply));
  }

 private:
  void post(Reply reply) {
    asio::post(state_->io,
               [connection = connection_, request = request_, reply = std::move(reply)]() mutable {
                 if (auto c = connection.lock()) return c->deliver(std::move(reply), request);
                 if (reply.stream) reply.stream->closed();
               });
  }

  // Keeps the serving thread's context alive for replies that come after a stop.
  std::shared_ptr<HttpServer::State> state_;
  std::weak_ptr<Connection> connection_;
  uint64_t request_;
  std::atomic<bool> replied_{false};
};

}  // namespace

Connection::Connection(HttpServer::State& state, tcp::socket socket, asio::ip::address peer,
                       std::shared_ptr<PeerAccount> account, bool on_trial)
    : state_(state),
      socket_(std::move(socket)),
      peer_(std::move(peer)),
      account_(std::move(account)),
      timer_(state.io),
      on_trial_(on_trial),
      client_(!state.config.is_client),
      progress_(state.config.stall_after) {
  state_.charge(*account_, sizeof(Connection));
}

void Connection::start() {
  std::error_code ignored;
  socket_.set_option(tcp::no_delay(true), ignored);
  socket_.non_blocking(true, ignored);  // reads and writes give would_block, never wait
  advanced_ = std::chrono::steady_clock::now();
  opened_ = advanced_;
  head_since_ = advanced_;
  restart_progress();
  arm(on_trial_ ? state_.trial_head_time() : state_.config.head_deadline);
  want_input();
}

void Connection::close() {
  if (closed_) return;
  closed_ = true;
  disarm();
  sink_.reset();
  chunks_.reset();
  later_ = nullptr;
  file_.reset();
  close_stream();
  if (shared_) state_.release_shared(*account_, shared_.get());
  shared_.reset();
  std::string().swap(in_);
  std::string().swap(head_);
  std::string().swap(text_);
  state_.release(*account_, charged_buffers_);
  charged_buffers_ = 0;
  unhold();
  std::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  state_.release(*account_, sizeof(Connection));
}

void Connection::turn_away() {
  if (closed_) return;
  state_.refuse_at_once(socket_);
  end();
}

bool Connection::head_under_way(std::chrono::steady_clock::time_point now) const {
  if (closed_ || phase_ != Phase::kHead || discard_ > 0 || !head_started_) return false;
  const std::chrono::milliseconds deadline = state_.config.head_deadline;
  return deadline.count() <= 0 || now - head_since_ < deadline;
}

bool Connection::idle() const {
  return !closed_ && phase_ == Phase::kHead && in_.empty() && discard_ == 0;
}

bool Connection::displaceable() const {
  if (closed_ || on_trial_ || parked_ || stream_waiting_ || phase_ == Phase::kWorking) return false;
  if (!idle() || !client_) return true;
  int waiting = 0;
  if (::ioctl(const_cast<tcp::socket&>(socket_).native_handle(), FIONREAD, &waiting) != 0) {
    return false;
  }
  return waiting == 0;
}

uint64_t Connection::moved_lately(std::chrono::steady_clock::time_point now) {
  note_arrived();
  note_taken(now);
  return progress_.over_window(now, moved_total());
}

bool Connection::unjudged(std::chrono::steady_clock::time_point now) const {
  if (closed_ || (idle() && request_ > 0) || progress_.moved_since_start()) return false;
  return now - progress_.started() < state_.config.stall_after / 4;
}

void Connection::restart_progress() {
  taken_seen_ = std::max(taken_seen_, taken_by_peer());
  progress_.restart(std::chrono::steady_clock::now(), moved_total());
}

void Connection::body_bytes(size_t n) {
  body_read_ += n;
  arrived_ = std::max(arrived_, body_read_);
  progress_.note(std::chrono::steady_clock::now(), moved_total());
}

void Connection::note_taken(std::chrono::steady_clock::time_point now) {
  taken_seen_ = std::max(taken_seen_, taken_by_peer());
  progress_.note(now, moved_total());
}

// While a body is read (not parked: then the server keeps it waiting), the bytes of it that wait
// in the socket were moved by the peer as surely as those read: a serving thread that had no
// turn to read them must not make the transfer look stalled. Counted up to what is left of the
// body, so that a next request sent with it is not taken for body bytes.
void Connection::note_arrived() {
  const bool reading_body = (phase_ == Phase::kBody && !parked_) || discard_ > 0;
  if (closed_ || !reading_body) return;
  int waiting = 0;
  if (::ioctl(socket_.native_handle(), FIONREAD, &waiting) != 0 || waiting <= 0) return;
  uint64_t body = static_cast<uint64_t>(waiting);
  if (discard_ > 0) {
    body = std::min(body, discard_);
  } else if (!chunks_) {
    body = std::min(body, body_left_);
  }
  arrived_ = std::max(arrived_, body_read_ + body);
}

bool Connection::holds_unsent_reply() const {
  return !closed_ && phase_ == Phase::kWriting && has_buffered_output() &&
         (shared_ || !text_.empty());
}

void Connection::arm(std::chrono::milliseconds limit) {
  disarm();
  if (limit.count() <= 0) return;
  timer_.expires_after(limit);
  timer_.async_wait([self = shared_from_this(), gen = generation_](std::error_code ec) {
    if (ec || gen != self->generation_ || self->closed_) return;
    self->on_timer();
  });
}

void Connection::arm_body_idle() {
  body_progress_ = std::chrono::steady_clock::now();
  arm(state_.config.body_idle);
}

void Connection::disarm() {
  ++generation_;
  timer_.cancel();
}

void Connection::on_timer() {
  switch (phase_) {
    case Phase::kBody: {
      // Reads mark the body's progress without touching the timer; the wait goes on for what
      // is left of the limit since the last byte came.
      const auto quiet = std::chrono::steady_clock::now() - body_progress_;
      const std::chrono::milliseconds limit = state_.config.body_idle;
      if (!parked_ && quiet < limit) {
        return arm(std::chrono::ceil<std::chrono::milliseconds>(limit - quiet));
      }
      if (sink_) return refuse(sink_->stalled());
      return end();
    }
    case Phase::kWriting:
      return check_progress();
    case Phase::kHead:
      if (on_trial_) return turn_away();
      return end();  // the peer kept us waiting too long
    case Phase::kWorking:
      return end();
  }
}

void Connection::become_idle() {
  head_started_ = false;
  advanced_ = std::chrono::steady_clock::now();
  arm(state_.config.keep_alive_idle);
}

// ---- Reading ----

void Connection::want_input() {
  if (reading_ || closed_) return;
  reading_ = true;
  read_step();
}

size_t Connection::read_capacity() const {
  const size_t piece = state_.read_buffer.size();
  switch (phase_) {
    case Phase::kHead:
      if (discard_ > 0) return static_cast<size_t>(std::min<uint64_t>(piece, discard_));
      // Never more than a head can hold: a longer one is refused when it is judged.
      return in_.size() > kMaxRequestHead ? 0 : std::min(piece, kMaxRequestHead + 1 - in_.size());
    case Phase::kBody:
      if (parked_) return 0;
      if (chunks_) return piece;
      return static_cast<size_t>(std::min<uint64_t>(piece, body_left_));
    case Phase::kWorking:
    case Phase::kWriting:
      return 0;
  }
  return 0;
}

// Reads while the phase wants bytes. A wait for the socket follows only a read that found
// nothing, so that no readiness is missed; after a turn's worth the others go first.
void Connection::read_step() {
  size_t turn = 0;
  while (true) {
    if (closed_) {
      reading_ = false;
      return;
    }
    if (phase_ == Phase::kBody && !parked_ && state_.over_share(*account_)) {
      parked_ = true;
      disarm();  // the wait is the server's, not the peer's
      hold();
      state_.wait_for_memory(shared_from_this());
    }
    const size_t capacity = read_capacity();
    if (capacity == 0) {
      reading_ = false;
      return;
    }
    if (turn >= kReadTurn) {
      asio::post(state_.io, [self = shared_from_this()] { self->read_step(); });
      return;
    }
    std::error_code ec;
    const size_t n = socket_.read_some(asio::buffer(state_.read_buffer.data(), capacity), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](std::error_code e) {
        if (self->closed_) return;
        if (e) {
          self->reading_ = false;
          return self->end();
        }
        self->read_step();
      });
      return;
    }
    if (ec == asio::error::interrupted) continue;
    if (ec) {
      reading_ = false;
      return end();  // the peer went away (or closed its side before a request was whole)
    }
    turn += n;
    received(state_.read_buffer.data(), n);
  }
}

void Connection::received(const char* data, size_t n) {
  if (phase_ == Phase::kBody || discard_ > 0) advanced_ = std::chrono::steady_clock::now();
  if (phase_ == Phase::kBody) {
    const size_t used = take_body(data, n);
    body_bytes(used);
    if (closed_) return;
    if (phase_ == Phase::kBody) {
      // The idle timer stays as armed: it looks at this mark when it fires.
      body_progress_ = std::chrono::steady_clock::now();
      return;
    }
    in_.append(data + used, n - used);  // the next request, judged after this one's answer
    account_buffers();
    return;
  }
  if (discard_ > 0) {
    const size_t dropped = static_cast<size_t>(std::min<uint64_t>(n, discard_));
    body_bytes(dropped);
    discard_ -= dropped;
    data += dropped;
    n -= dropped;
    if (discard_ > 0) return arm(state_.config.body_idle);
    if (n == 0) {
      if (in_.empty()) become_idle();
      return;
    }
  }
  if (in_.empty() && !head_started_) {
    head_started_ = true;  // the head's deadline runs from its first byte
    head_since_ = std::chrono::steady_clock::now();
    arm(state_.config.head_deadline);
  }
  in_.append(data, n);
  account_buffers();
  process();
}

// Hands body bytes to the sink; the count used. Ends the body phase when the body is whole
// (its reply is made next) or refused (the refusal is sent).
size_t Connection::take_body(const char* data, size_t n) {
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
size_t Connection::take_chunks(const char* data, size_t n) {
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

// Drops the sink of a body that is not taken whole and sends its refusal; the connection closes
// after it.
void Connection::refuse(Reply refusal) {
  chunks_.reset();
  sink_.reset();
  later_ = nullptr;
  send(std::move(refusal), true);
}

void Connection::finish_body() {
  chunks_.reset();
  if (later_) {
    sink_.reset();
    return defer(std::move(later_));
  }
  std::shared_ptr<BodySink> sink(std::move(sink_));
  start_work([sink] { return sink->finish(); }, Lane::kLong);
}

// Drops body bytes still owed by an answered request, then judges the next complete head.
void Connection::process() {
  if (closed_ || phase_ != Phase::kHead) return;
  if (discard_ > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(in_.size(), discard_));
    body_bytes(n);
    in_.erase(0, n);
    discard_ -= n;
    account_buffers();
    if (discard_ > 0) {
      arm(state_.config.body_idle);
      return want_input();
    }
    if (in_.empty()) become_idle();
  }
  if (in_.empty()) return want_input();
  HttpRequest request;
  size_t consumed = 0;
  switch (parse_request_head(in_, request, consumed, state_.config.chunked_bodies)) {
    case ParseStatus::kIncomplete:
      return want_input();
    case ParseStatus::kBadRequest:
      return send_error(400);
    case ParseStatus::kHeadTooLarge:
      std::string().swap(in_);
      account_buffers();
      return send_error(431);
    case ParseStatus::kNotImplemented:
      return send_error(501);
    case ParseStatus::kVersionUnsupported:
      return send_error(505);
    case ParseStatus::kComplete:
      break;
  }
  in_.erase(0, consumed);
  account_buffers();
  judge(request);
}

void Connection::judge(HttpRequest& request) {
  advanced_ = std::chrono::steady_clock::now();
  restart_progress();  // a transfer begins
  disarm();
  head_started_ = false;
  keep_alive_ = request.keep_alive;
  if (!client_) client_ = state_.config.is_client(request);
  if (!client_) keep_alive_ = false;  // a stranger's answer ends its connection
  head_only_ = request.method == "HEAD";
  ++request_;
  if (on_trial_ && !state_.settle(shared_from_this(), client_)) {
    keep_alive_ = false;
    return send_error(503);  // no place for it: refused at the door
  }

  Answer answer = state_.handler(request);
  if (closed_) return;
  if (answer.body) {
    sink_ = std::move(answer.body);
    later_ = std::move(answer.later);
    body_left_ = request.content_length;
    if (request.chunked) {
      chunks_.emplace();
    } else {
      chunks_.reset();
    }
    phase_ = Phase::kBody;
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
    std::string().swap(in_);
    account_buffers();
  }
  discard_ = request.content_length;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(in_.size(), discard_));
  in_.erase(0, n);
  discard_ -= n;
  account_buffers();
  if (answer.later) return defer(std::move(answer.later));
  if (answer.work) return start_work(std::move(answer.work), answer.lane);
  send(std::move(answer.reply), !keep_alive_);
}

void Connection::write_continue() {
  phase_ = Phase::kWorking;  // no reads while it goes out
  asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                    [self = shared_from_this()](std::error_code ec, size_t) {
                      if (self->closed_) return;
                      if (ec) return self->end();
                      self->phase_ = Phase::kBody;
                      // Until the invitation went out the wait was the server's: the body's
                      // pace is judged from here.
                      self->advanced_ = std::chrono::steady_clock::now();
                      self->restart_progress();
                      self->take_buffered_body();
                    });
}

// Body bytes that came with the head first, then the rest from the socket.
void Connection::take_buffered_body() {
  std::string buffered;
  buffered.swap(in_);
  const size_t used = take_body(buffered.data(), buffered.size());
  body_bytes(used);
  if (closed_) return;
  if (phase_ == Phase::kBody) {
    account_buffers();
    arm_body_idle();
    return want_input();
  }
  in_.assign(buffered, used, std::string::npos);
  account_buffers();
}

void Connection::resume_reading() {
  if (closed_ || !parked_) return;
  parked_ = false;
  advanced_ = std::chrono::steady_clock::now();  // the wait was the server's
  restart_progress();
  unhold();
  arm_body_idle();
  want_input();
}

// ---- Waiting for the reply ----

void Connection::start_work(std::function<Reply()> work, Lane lane) {
  phase_ = Phase::kWorking;
  disarm();
  hold();
  state_.run_work(shared_from_this(), std::move(work), lane, request_);
}

void Connection::defer(std::function<void(std::shared_ptr<Responder>)> later) {
  phase_ = Phase::kWorking;
  disarm();
  hold();
  later(
      std::make_shared<ConnectionResponder>(state_.shared_from_this(), weak_from_this(), request_));
}

void Connection::deliver(Reply reply, uint64_t request) {
  if (closed_ || request != request_ || phase_ != Phase::kWorking) {
    if (reply.stream) reply.stream->closed();
    return;
  }
  unhold();
  send(std::move(reply), !keep_alive_);
}

void Connection::hold() {
  if (holding_) return;
  holding_ = true;
  state_.hold();
}

void Connection::unhold() {
  if (!holding_) return;
  holding_ = false;
  state_.unhold();
}

// ---- Writing ----

// The server's own answer to a request it cannot take: empty, and the connection closes.
void Connection::send_error(int status) {
  Reply reply;
  reply.status = status;
  send(std::move(reply), true);
}

void Connection::send(Reply reply, bool closing) {
  phase_ = Phase::kWriting;
  advanced_ = std::chrono::steady_clock::now();  // any wait before was the server's
  restart_progress();
  closing_ = closing || reply.close || state_.stopped;
  if (reply.stream && !find_header(reply.headers, "Content-Length")) closing_ = true;
  stop_after_ = reply.stop_server;
  if (stop_after_) state_.stop(false, this);
  head_ = response_head(reply.status, reply.headers, reply.add_empty_length, closing_);
  if (head_only_) {
    // The head says what a GET would get; the body itself is not sent.
    if (reply.stream) reply.stream->closed();
  } else {
    text_ = std::move(reply.text);
    shared_ = std::move(reply.shared);
    if (shared_) state_.charge_shared(*account_, shared_.get());
    file_ = std::move(reply.file);
    stream_ = std::move(reply.stream);
  }
  account_buffers();
  out_sent_ = 0;
  taken_mark_ = taken_by_peer();
  disarm();
  if (state_.config.slow_reader_min_bytes > 0) arm(state_.config.slow_reader_window);
  if (stream_) {
    stream_->watch([state = state_.shared_from_this(), self = weak_from_this()] {
      asio::post(state->io, [self] {
        if (auto c = self.lock()) c->stream_ready();
      });
    });
    if (closing_) watch_peer();
  }
  pump();
}

bool Connection::has_buffered_output() const {
  return out_sent_ < head_.size() + text_.size() + (shared_ ? shared_->size() : 0);
}

// Writes what is to go, part after part, until the socket is full (then it waits for room), the
// stream has nothing ready (then it waits for a wake) or the reply is out.
void Connection::pump() {
  size_t turn = 0;
  while (!closed_) {
    if (turn >= kSendTurn) {
      asio::post(state_.io, [self = shared_from_this()] {
        if (!self->closed_) self->pump();
      });
      return;
    }
    if (has_buffered_output()) {
      const std::array<std::string_view, 3> parts = {
          head_, text_, shared_ ? std::string_view(*shared_) : std::string_view()};
      std::array<asio::const_buffer, 3> buffers;
      size_t skip = out_sent_;
      for (size_t i = 0; i < parts.size(); ++i) {
        const size_t from = std::min(skip, parts[i].size());
        skip -= from;
        buffers[i] = asio::buffer(parts[i].data() + from, parts[i].size() - from);
      }
      std::error_code ec;
      const size_t n = socket_.write_some(buffers, ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) return wait_writable();
      if (ec == asio::error::interrupted) continue;
      if (ec) return end();  // the peer went away; nothing to answer
      out_sent_ += n;
      written_ += n;
      turn += n;
      advanced_ = std::chrono::steady_clock::now();
      note_taken(advanced_);
      if (!has_buffered_output()) {
        // Sent: the bytes leave the account (a stream's buffer is kept for its next piece).
        out_sent_ = 0;
        std::string().swap(head_);
        if (stream_) {
          text_.clear();
        } else {
          std::string().swap(text_);
        }
        if (shared_) state_.release_shared(*account_, shared_.get());
        shared_.reset();
        account_buffers();
      }
      continue;
    }
    if (file_ && file_->length > 0) {
      off_t offset = static_cast<off_t>(file_->offset);
      const size_t want = static_cast<size_t>(std::min<uint64_t>(file_->length, kSendTurn));
      const ssize_t n = ::sendfile(socket_.native_handle(), file_->file.fd(), &offset, want);
      if (n > 0) {
        file_->offset += static_cast<uint64_t>(n);
        file_->length -= static_cast<uint64_t>(n);
        written_ += static_cast<uint64_t>(n);
        turn += static_cast<size_t>(n);
        advanced_ = std::chrono::steady_clock::now();
        note_taken(advanced_);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return wait_writable();
      // The file failed or ended before the span: the head is out, so closing is the only way
      // left to say it.
      return end();
    }
    file_.reset();  // closes the file
    if (stream_) {
      Result<BodySource::Pull> pulled = stream_->pull(text_, kStreamPiece);
      if (!pulled) return end();
      switch (*pulled) {
        case BodySource::Pull::kData:
          account_buffers();
          continue;
        case BodySource::Pull::kWait:
          stream_waiting_ = true;
          return;
        case BodySource::Pull::kEnd:
          close_stream();
          continue;
      }
    }
    return finish_response();
  }
}

void Connection::wait_writable() {
  socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](std::error_code ec) {
    if (self->closed_) return;
    if (ec) return self->end();
    self->pump();
  });
}

void Connection::stream_ready() {
  if (closed_ || !stream_waiting_) return;
  stream_waiting_ = false;
  pump();
}

// While a closing streamed reply goes out, what the peer sends is dropped, and its going away
// (the end of its bytes, or an error) ends the connection at once instead of at the next write.
void Connection::watch_peer() {
  if (watching_peer_) return;
  watching_peer_ = true;
  socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](std::error_code ec) {
    self->watching_peer_ = false;
    if (self->closed_ || self->phase_ != Phase::kWriting) return;
    if (ec) return self->end();
    while (true) {
      std::error_code read_ec;
      const size_t n = self->socket_.read_some(
          asio::buffer(self->state_.read_buffer.data(), self->state_.read_buffer.size()), read_ec);
      if (read_ec == asio::error::would_block || read_ec == asio::error::try_again) {
        return self->watch_peer();
      }
      if (read_ec == asio::error::interrupted) continue;
      if (read_ec || n == 0) return self->end();
    }
  });
}

uint64_t Connection::unacknowledged() const {
  int unsent = 0;
  if (::ioctl(const_cast<tcp::socket&>(socket_).native_handle(), SIOCOUTQ, &unsent) != 0) return 0;
  return std::min<uint64_t>(written_, static_cast<uint64_t>(std::max(unsent, 0)));
}

uint64_t Connection::taken_by_peer() const { return written_ - unacknowledged(); }

// The slow-reader rule, once a window: bytes wait to go and the peer took too few of them. What
// the peer took is what went into the socket less what the socket still holds unacknowledged.
void Connection::check_progress() {
  const uint64_t queued = unacknowledged();
  const uint64_t taken = written_ - queued;
  const bool waiting = queued > 0 || has_buffered_output() || (file_ && file_->length > 0);
  if (waiting && taken - taken_mark_ < state_.config.slow_reader_min_bytes) {
    // Reset rather than closed: what the socket still holds for the peer is dropped at once.
    std::error_code ignored;
    socket_.set_option(asio::socket_base::linger(true, 0), ignored);
    return end();
  }
  taken_mark_ = taken;
  arm(state_.config.slow_reader_window);
}

void Connection::close_stream() {
  stream_waiting_ = false;
  if (!stream_) return;
  std::shared_ptr<BodySource> stream = std::move(stream_);
  stream->closed();
}

void Connection::finish_response() {
  file_.reset();
  close_stream();
  std::string().swap(head_);
  std::string().swap(text_);
  account_buffers();
  if (stop_after_) return state_.stop(false);
  if (closing_ || state_.stopped) return end();
  phase_ = Phase::kHead;
  head_only_ = false;
  if (in_.empty()) {
    become_idle();
  } else {
    head_started_ = true;
    head_since_ = std::chrono::steady_clock::now();
    arm(state_.config.head_deadline);
  }
  process();
}

void Connection::account_buffers() {
  if (closed_) return;
  const size_t now = heap_bytes(in_) + heap_bytes(head_) + heap_bytes(text_);
  if (now > charged_buffers_) state_.charge(*account_, now - charged_buffers_);
  if (now < charged_buffers_) state_.release(*account_, charged_buffers_ - now);
  charged_buffers_ = now;
}

void Connection::end() {
  if (closed_) return;
  close();
  state_.drop(shared_from_this());
}

}  // namespace vedided::http_server
