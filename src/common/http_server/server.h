// The one HTTP/1.1 server core behind every listening port of the program (the media server, the
// Wi-Fi transfer server, the test host's bridge). One serving thread runs every connection
// asynchronously: a bounded request head (431 past kMaxRequestHead) with a deadline, idle limits,
// request bodies streamed to a sink through one read buffer that a connection borrows only while
// a read completes, reply bodies of text, shared bytes, file spans (sent by the kernel) or a
// source pulled as it goes out, and two stops: at once, or gracefully (the port closes at once,
// requests under way finish).
//
// What peers can hold is bounded: connections in all and per peer address (ServerConfig; with
// is_client, a few more whose heads are being read before they are weighed), bytes
// held, each peer address having its share (past it, its body reads and new long work wait), and
// workers (work ends when its reply is made, sending is the serving thread's, and a peer too slow
// to take a reply is cut). Each connection holds one descriptor, plus what its reply or body sink
// holds (a file being sent, an upload's file).
//
// Threads: the handler, sinks and sources are called on the serving thread; work and
// BodySink::finish on a worker thread of their lane; Responder::reply from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/http_server/body_source.h"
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

// The body goes out in this order: `text`, `shared`, `file`, `stream`. A reply to HEAD sends the
// head alone (its Content-Length stays).
struct Reply {
  int status = 500;
  HeaderList headers;            // in the order they are to be sent
  bool add_empty_length = true;  // the server adds "Content-Length: 0" (an empty body)
  std::string text;              // bytes sent after the head; its length must be in `headers`
  // Immutable bytes shared with other replies (one manifest for many peers, say), sent after
  // `text` without a copy per connection; their length counts in the Content-Length too.
  std::shared_ptr<const std::string> shared;
  std::optional<FileBody> file;  // or a file span, sent after the head
  // A body pulled while it is sent. Without a Content-Length in `headers` it runs until the
  // source ends or the connection does, and the connection closes after it.
  std::shared_ptr<BodySource> stream;
  bool close = false;        // the connection closes after this reply
  bool stop_server = false;  // serving ends: other connections close now, this one after
};

// A reply whose body is `body`, with "Content-Type" and "Content-Length" in that order.
Reply text_reply(int status, std::string content_type, std::string body);

// Takes one request body as it arrives. Destroyed without finish() when the body does not
// arrive whole (the peer went, stalled or the server stopped): it must then leave nothing.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // The next bytes of the body; a reply refuses the rest of it (the connection then closes).
  virtual std::optional<Reply> write(const char* data, size_t size) = 0;
  // The whole body has arrived: the reply (long lane). Not called when the answer's `later` is
  // set; this default answers an empty 500.
  virtual Reply finish();
  // The body stopped coming for longer than the body idle limit: the refusal sent before the
  // connection closes (the sink is dropped right after).
  virtual Reply stalled() = 0;
  // A chunked body whose framing broke (`cause` says how): the refusal sent before the
  // connection closes (the sink is dropped right after).
  virtual Reply malformed(const std::string& cause) = 0;
};

// The reply to one request, given later from any thread. Only the first reply() counts; one
// dropped without a reply answers an empty 500 and closes the connection. A reply that comes
// after its connection ended is dropped.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void reply(Reply reply) = 0;
};

// Where blocking work runs. Long work (listings, finishing uploads) waits for held memory to fall
// below the bound; quick work (opening a file for a download) gives small replies, has threads of
// its own and never waits behind long work.
enum class Lane { kLong, kQuick };

// What the handler makes of a request head: a reply now, blocking work that gives the reply, a
// sink for the body (its finish() gives the reply), or a reply given later through a Responder
// (`later` runs on the serving thread once the request has arrived whole, its body taken by the
// sink when there is one). A request body that no sink takes is read and dropped; a chunked one
// instead ends the connection after the reply.
struct Answer {
  Reply reply;
  std::function<Reply()> work;
  Lane lane = Lane::kLong;
  std::unique_ptr<BodySink> body;
  std::function<void(std::shared_ptr<Responder>)> later;
};

using Handler = std::function<Answer(const HttpRequest& request)>;

struct ServerConfig {
  std::string address = "127.0.0.1";  // IPv4, numeric
  uint16_t port = 0;                  // 0: a port the system chooses
  bool reuse_address = false;         // SO_REUSEADDR, so that a stopped server's port binds again
  // A request head must be whole this long after the connection opened or its first byte came;
  // zero means no deadline.
  std::chrono::milliseconds head_deadline{10000};
  // Limits on waiting for the peer; zero means none. Keep-alive: between requests. Body: between
  // bytes of a request body.
  std::chrono::milliseconds keep_alive_idle{0};
  std::chrono::milliseconds body_idle{60000};
  // A reply whose bytes wait to go while the peer takes fewer than `slow_reader_min_bytes` of them
  // in a `slow_reader_window` is cut: the connection closes. A transfer that keeps moving is never
  // cut, however long it runs. Zero bytes: no limit.
  std::chrono::milliseconds slow_reader_window{120000};
  uint64_t slow_reader_min_bytes = 0;
  // After a failed accept that is not about one connection (no descriptors left, say).
  std::chrono::milliseconds accept_retry{10};
  unsigned worker_threads = 2;  // the long lane
  unsigned quick_threads = 1;   // the quick lane
  // Request bodies in the chunked coding are taken (decoded for the sink); without it a
  // Transfer-Encoding is answered 501.
  bool chunked_bodies = false;
  // Connections held at once, in all and from one peer address. A new one past either bound
  // closes one that is not moving to make room (past its address's bound, one of that address):
  // a stranger's first (see is_client); then, while any address holds more than its share, only
  // one of such an address, whatever the connections of the addresses within their share do; a
  // stalled one first (it moved nothing over the last stall_after), else a slow one (less than
  // 64 KiB: a trickle is no transfer), of the address that holds the most first. Moved: body
  // bytes read and reply bytes the peer took, head bytes counting as none; a transfer younger
  // than the window is judged by its pace so far, and one opened or begun less than a quarter
  // window ago (a body invited with "100 Continue": since that went out) that has moved nothing
  // yet is too young to judge: it goes only when no stalled or slow one is left, for a newcomer
  // whose address holds fewer, and only from an address above its share or with no transfer
  // moving, the oldest first. One that moves, or that the server keeps waiting (work, memory), is
  // never closed so. With none to close, a newcomer whose address holds less than its share takes
  // a connection of any address that holds no transfer and moves nothing (idle between requests,
  // or its head not yet sent), else, while no connection that moves nothing stays open (a
  // stalled body or reply of an address within its share), the least advancing connection of the
  // addresses above their share (of the largest holder among equals), moving or not: a moving
  // transfer never goes while one that moves nothing is open. Else the newcomer is answered 503
  // and closed. An address's share is the bound over the addresses connected (the newcomer's
  // counted), and never less than the three places one client needs at once (a listing, a
  // download and an upload): a client admitted is never cut for a newcomer while it moves within
  // that.
  size_t max_connections = 64;
  size_t max_connections_per_peer = 64;
  // Tells the requests of the server's own client from strangers' (a secret of this run in the
  // target, say); called on the serving thread. Unset: every connection is a client's. Set: a
  // connection is a stranger's until one of its request heads passes; a request that does not
  // pass is answered by the handler as usual and its connection closes after that answer, so a
  // stranger holds at most a head under way or that answer. A newcomer that finds the server full
  // is then taken on trial, past the bounds (a quarter of max_connections more, the one on trial
  // longest refused past that), until its head is read, for at most a quarter of stall_after:
  // a client's then takes a stranger's place first, whatever it moved, and a stranger's takes
  // only a stranger's whose head is not under way within head_deadline; else it is answered 503.
  std::function<bool(const HttpRequest&)> is_client;
  // What a connection moved over this long says whether it is stalled, slow or moving.
  std::chrono::milliseconds stall_after{3000};
  // Bytes held for all connections together: their state, request heads, replies not yet sent
  // (shared bytes once). Long work starts only while the bytes held with its reply (taken as large
  // as the largest long reply so far) stay within it, whatever the number of addresses; while it
  // waits, stalled connections that hold unsent replies close to make room. Each peer address
  // also has an equal share of it (shared bytes once in each address that sends them): at or past
  // its share, that address's body reads and new long work wait until its bytes fall back, while
  // other addresses go on.
  size_t memory_limit = size_t{16} << 20;
  // Called on a worker thread each time the held bytes have fallen `memory_release_step` below
  // their high mark, so that the memory can go back to the system.
  size_t memory_release_step = size_t{8} << 20;
  std::function<void()> memory_fell_back;
};

// What a server holds now; readable from any thread.
struct ServerLoad {
  size_t connections = 0;
  size_t held_bytes = 0;
  size_t held_peak = 0;           // the most bytes held at once since the start
  size_t waiting_for_memory = 0;  // body reads and long work waiting for their address's bytes
  uint64_t refused = 0;           // connections answered 503 for want of room, since the start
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
  ServerLoad load() const;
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
