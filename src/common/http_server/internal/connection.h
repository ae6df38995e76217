// One peer connection of the server core: reads a request head, has it judged, takes the body
// (to a sink, or dropped), has the reply made (now, by work on a lane, or later), writes it, then
// goes on with the next request. Reads go through the state's borrowed buffer; reads and writes
// never overlap, except that a closing streamed reply watches for the peer going. One timer
// bounds every wait on the peer. Serving thread only.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/http_server/chunked_body.h"
#include "common/http_server/internal/progress_window.h"
#include "common/http_server/internal/server_state.h"
#include "common/http_server/server.h"

namespace vedided::http_server {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // On trial: taken in past the bounds, its head read before it is weighed (State::settle); its
  // head has State::trial_head_time, and it is refused (503) when it runs out.
  Connection(HttpServer::State& state, asio::ip::tcp::socket socket, asio::ip::address peer,
             std::shared_ptr<PeerAccount> account, bool on_trial);

  void start();
  // Closes the socket and lets go of everything held; what is pending completes without effect.
  void close();
  // Answers 503 at once and ends: a connection on trial that found no place.
  void turn_away();

  bool closed() const { return closed_; }
  const asio::ip::address& peer() const { return peer_; }
  const PeerAccount& account() const { return *account_; }
  const std::shared_ptr<PeerAccount>& account_ptr() const { return account_; }
  // Waiting for a request of which nothing has come yet.
  bool idle() const;
  // No transfer of it is under way: it waits for a request head or reads one (no body is read,
  // no reply made or written).
  bool awaits_head() const { return !closed_ && phase_ == Phase::kHead; }
  // When the peer last advanced: a byte of a body read, a whole head, a byte of a reply taken
  // (written), or the connection opened or idle. The bytes of a head under way do not count.
  std::chrono::steady_clock::time_point advanced() const { return advanced_; }
  // May be closed to make room: not on trial, the server keeps it waiting for nothing of its own
  // (no work, no memory, no streamed source) and, for a client's, no request of it is arriving
  // unread (a stranger's unread head is worth no place).
  bool displaceable() const;
  bool on_trial() const { return on_trial_; }
  // Its head passed State::settle: it holds a place now.
  void settled() { on_trial_ = false; }
  std::chrono::steady_clock::time_point opened() const { return opened_; }
  // A request head, or the first one awaited since the connection opened, is under way within
  // the head deadline (ServerConfig::head_deadline). Not between requests.
  bool head_under_way(std::chrono::steady_clock::time_point now) const;
  // Bytes it moved over the last stall window (ServerConfig::stall_after), either way: body bytes
  // that came (read, or waiting in the socket to be read) and reply bytes the peer took, since
  // its current transfer began or the server's own wait ended. Head bytes do not count.
  uint64_t moved_lately(std::chrono::steady_clock::time_point now);
  // Too young to be judged: its first head, or a transfer, began less than a quarter stall
  // window ago and nothing moved since (as of the last moved_lately). Between requests, once one
  // was answered, a connection is never too young.
  bool unjudged(std::chrono::steady_clock::time_point now) const;
  // Reply bytes of its own (text or shared) wait to go: closing it would let them go.
  bool holds_unsent_reply() const;
  // No request head of it has shown it to be the server's own client's (ServerConfig::is_client).
  bool stranger() const { return !client_; }

  // The reply to request `request`, from work or a Responder; dropped when it is not the one
  // awaited (the connection ended meanwhile).
  void deliver(Reply reply, uint64_t request);
  // The held bytes fell below the bound: the body is read on.
  void resume_reading();

 private:
  enum class Phase { kHead, kBody, kWorking, kWriting };

  // What it moved is counted anew from here.
  void restart_progress();
  void body_bytes(size_t n);
  void note_taken(std::chrono::steady_clock::time_point now);
  void note_arrived();
  // What the peer moved in all, as far as seen: body bytes that came and reply bytes it took.
  uint64_t moved_total() const { return arrived_ + taken_seen_; }

  void arm(std::chrono::milliseconds limit);
  // The body's idle timer, from now; later reads only mark their time (body_progress_).
  void arm_body_idle();
  void disarm();
  void on_timer();
  void become_idle();

  // Reading: one read at a time into the borrowed buffer, as long as the phase wants bytes.
  void want_input();
  void read_step();
  size_t read_capacity() const;
  void received(const char* data, size_t n);

  size_t take_body(const char* data, size_t n);
  size_t take_chunks(const char* data, size_t n);
  void refuse(Reply refusal);
  void finish_body();
  void process();
  void judge(HttpRequest& request);
  // "100 Continue", then the body: its pace is judged from when the invitation went out.
  void write_continue();
  void take_buffered_body();

  // Waiting for the reply: from work, or from a Responder.
  void start_work(std::function<Reply()> work, Lane lane);
  void defer(std::function<void(std::shared_ptr<Responder>)> later);
  void hold();
  void unhold();

  // Writing: the head and the body parts in order, through non-blocking writes.
  void send_error(int status);
  void send(Reply reply, bool closing);
  void pump();
  bool has_buffered_output() const;
  void wait_writable();
  void stream_ready();
  void watch_peer();
  void check_progress();
  uint64_t unacknowledged() const;
  uint64_t taken_by_peer() const;
  void finish_response();
  void close_stream();
  // Brings the account up to the capacity of the input and output buffers.
  void account_buffers();

  void end();

  HttpServer::State& state_;
  asio::ip::tcp::socket socket_;
  asio::ip::address peer_;
  std::shared_ptr<PeerAccount> account_;
  asio::steady_timer timer_;
  uint64_t generation_ = 0;
  Phase phase_ = Phase::kHead;
  std::chrono::steady_clock::time_point advanced_;
  bool head_started_ = true;  // the first head's deadline runs from the accept
  std::chrono::steady_clock::time_point head_since_;  // when the head's deadline began
  std::chrono::steady_clock::time_point opened_;
  bool on_trial_ = false;
  bool keep_alive_ = true;
  bool head_only_ = false;  // the request being answered is a HEAD
  bool reading_ = false;    // a read step is under way or waits for the socket
  bool parked_ = false;     // waits for memory to read its body on
  bool holding_ = false;
  bool client_ = false;   // a request head passed ServerConfig::is_client (or none is set)
  uint64_t request_ = 0;  // the number of the request being answered

  std::string in_;  // head bytes, and bytes of later requests that came with them
  uint64_t discard_ = 0;
  uint64_t body_left_ = 0;
  std::chrono::steady_clock::time_point body_progress_;  // when the body's last bytes came
  std::optional<ChunkedDecoder> chunks_;                 // set while a chunked body is being taken
  std::unique_ptr<BodySink> sink_;
  std::function<void(std::shared_ptr<Responder>)> later_;  // given after the body

  std::string head_;
  std::string text_;  // the reply's text, then each piece pulled from its stream
  std::shared_ptr<const std::string> shared_;
  size_t out_sent_ = 0;  // bytes of head_, text_ and shared_ written
  std::optional<FileBody> file_;
  std::shared_ptr<BodySource> stream_;
  bool stream_waiting_ = false;
  bool watching_peer_ = false;
  uint64_t written_ = 0;     // bytes handed to the socket, all replies together
  uint64_t taken_mark_ = 0;  // what the peer had taken at the last progress check
  uint64_t body_read_ = 0;   // request body bytes read (taken or dropped), all requests together
  uint64_t taken_seen_ = 0;  // what the peer had taken when last looked at
  uint64_t arrived_ = 0;     // body_read_ and, when last looked at, body bytes waiting unread
  ProgressWindow progress_;  // of moved_total()
  bool closing_ = false;
  bool stop_after_ = false;

  size_t charged_buffers_ = 0;  // the capacity of in_, head_ and text_ on the account
  bool closed_ = false;
};

}  // namespace vedided::http_server
