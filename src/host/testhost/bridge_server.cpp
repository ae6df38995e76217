/*
 * Adapts the program's HTTP server core to the bridge's own request, response and stream types.
 * For each request head the answer function built in start() either refuses at once or sets up a
 * shared BridgeRequest, which the body sink fills and the deferred step then hands to the handler
 * with a Channel. What the handler gives the Channel is turned into a core Reply, either whole,
 * read in pieces or as a pushed stream. The server object runs on a thread that the constructor
 * starts and stop() joins.
 */
#include "host/testhost/bridge_server.h"

#include <atomic>
#include <utility>

namespace vedided::testhost {

namespace {

using http_server::Answer;
using http_server::BodySource;
using http_server::HttpRequest;
using http_server::PushedBody;
using http_server::Reply;
using http_server::Responder;

// Decides how the peer learns where the body ends. A body of "hello" gets Content-Length 5, while
// a length the caller supplied is kept. With `read_more` no length is added, because `body` is
// then only the first part and its size would cut the answer short.
Reply to_reply(BridgeResponse response) {
  bool has_length = http_server::find_header(response.headers, "Content-Length") != nullptr;
  if (!response.read_more && !has_length && !response.body.empty()) {
    response.headers.emplace_back("Content-Length", std::to_string(response.body.size()));
    has_length = true;
  }
  Reply r;
  r.status = response.status;
  r.headers = std::move(response.headers);
  // True only for an empty body without a length of its own, as a non-empty one was given its
  // length above.
  r.add_empty_length = !response.read_more && !has_length;
  r.text = std::move(response.body);
  if (response.read_more) {
    // The rest of the body, read a piece at a time as the peer takes it.
    class ReadMore final : public BodySource {
     public:
      explicit ReadMore(std::function<Result<size_t>(char*, size_t)> read)
          : read_(std::move(read)) {}
      // Lets the reader write straight into the tail of `out`, then trims what it did not fill:
      // with 10 bytes present, a limit of 4096 and 100 bytes read, `out` ends at 110. The reader
      // must never report more than `limit`.
      Result<Pull> pull(std::string& out, size_t limit) override {
        const size_t before = out.size();
        out.resize(before + limit);
        Result<size_t> n = read_(out.data() + before, limit);
        if (!n) return std::move(n).take_error();
        out.resize(before + *n);
        return *n > 0 ? Pull::kData : Pull::kEnd;
      }

     private:
      std::function<Result<size_t>(char*, size_t)> read_;
    };
    r.stream = std::make_shared<ReadMore>(std::move(response.read_more));
  }
  return r;
}

// An empty answer that also closes the connection. Part of the request's body may still be unread,
// and on a connection kept open those bytes would be taken for the next request.
Reply refusal(int status) {
  BridgeResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "text/plain"}};
  Reply reply = to_reply(std::move(r));
  reply.close = true;
  return reply;
}

// An event stream as the handler sees it: pushes go to the connection's pushed body.
class EventBody final : public EventStream {
 public:
  explicit EventBody(std::shared_ptr<PushedBody> body) : body_(std::move(body)) {}
  void push(std::string bytes) override { body_->push(std::move(bytes)); }
  bool closed() const override { return body_->is_closed(); }

 private:
  std::shared_ptr<PushedBody> body_;
};

// Keeps the one-answer rule with a single flag that both methods claim through an atomic exchange,
// so when threads race the first wins. A late respond() is dropped silently.
class Channel final : public ResponseChannel {
 public:
  explicit Channel(std::shared_ptr<Responder> responder) : responder_(std::move(responder)) {}

  void respond(BridgeResponse response) override {
    if (!used_.exchange(true)) responder_->reply(to_reply(std::move(response)));
  }

  std::shared_ptr<EventStream> start_stream(http_server::HeaderList headers,
                                            std::function<void()> on_closed) override {
    // A caller that comes second gets null and must check for it; its `on_closed` is then
    // discarded without being run.
    if (used_.exchange(true)) return nullptr;
    headers.emplace_back("Cache-Control", "no-store");
    // Shared by two owners: the reply, from which the server sends, and the EventBody, through
    // which the handler pushes.
    auto body = std::make_shared<PushedBody>(std::move(on_closed));
    Reply r;
    r.status = 200;
    r.headers = std::move(headers);
    r.add_empty_length = false;
    r.stream = body;  // no length: it runs until the peer goes
    responder_->reply(std::move(r));
    return std::make_shared<EventBody>(std::move(body));
  }

 private:
  std::shared_ptr<Responder> responder_;
  std::atomic<bool> used_{false};
};

// Collects a request body whole for the handler.
class CollectedBody final : public http_server::BodySink {
 public:
  // Shares the request with the deferred step in start(), which moves it to the handler once the
  // body is in.
  explicit CollectedBody(std::shared_ptr<BridgeRequest> request) : request_(std::move(request)) {}
  std::optional<Reply> write(const char* data, size_t size) override {
    request_->body.append(data, size);
    return std::nullopt;
  }
  Reply stalled() override { return refusal(400); }
  Reply malformed(const std::string&) override { return refusal(400); }

 private:
  std::shared_ptr<BridgeRequest> request_;
};

http_server::ServerConfig bridge_config() {
  http_server::ServerConfig config;
  config.address = "127.0.0.1";
  config.port = 0;
  config.head_deadline = std::chrono::milliseconds(0);
  config.body_idle = std::chrono::milliseconds(0);
  config.max_connections = kMaxConnections;
  // Same as the total, because clients on this machine normally share one address and a smaller
  // value would become the real limit.
  config.max_connections_per_peer = kMaxConnections;
  config.memory_limit = size_t{64} << 20;
  return config;
}

}  // namespace

Result<std::unique_ptr<BridgeServer>> BridgeServer::start(RequestHandler handler,
                                                          HeadCheck check_head) {
  // The handler sits in a shared_ptr so that each request's deferred step uses the same object
  // instead of a copy, and state inside it is common to all requests.
  auto answer = [handler = std::make_shared<RequestHandler>(std::move(handler)),
                 check_head = std::move(check_head)](const HttpRequest& head) {
    Answer a;
    if (check_head) {
      if (std::optional<BridgeResponse> refused = check_head(head)) {
        a.reply = to_reply(std::move(*refused));
        a.reply.close = true;  // the body, if any, is never read
        return a;
      }
    }
    // Judged on the declared length before a sink exists, so an oversized body is never collected.
    // A body of exactly kMaxRequestBody bytes still passes.
    if (head.content_length > kMaxRequestBody) {
      a.reply = refusal(400);
      return a;
    }
    auto request = std::make_shared<BridgeRequest>();
    request->method = head.method;
    request->target = head.target;
    // For "/bridge/events?token=T" q is 14, giving the path "/bridge/events" and the query
    // "token=T". Without '?' q is npos, and substr(0, npos) takes the whole target as the path.
    const size_t q = head.target.find('?');
    request->path = head.target.substr(0, q);
    if (q != std::string::npos) request->query = head.target.substr(q + 1);
    request->headers = head.headers;
    if (head.content_length > 0) a.body = std::make_unique<CollectedBody>(request);
    // Moves the request out, so this step can run only once per request.
    a.later = [handler, request](std::shared_ptr<Responder> responder) {
      (*handler)(std::move(*request), std::make_shared<Channel>(std::move(responder)));
    };
    return a;
  };
  auto bound = http_server::HttpServer::bind(bridge_config(), std::move(answer));
  if (!bound) return Error{"start server failed: " + bound.error()};
  if ((*bound)->port() == 0) return Error{"start server failed: no port"};
  return std::unique_ptr<BridgeServer>(new BridgeServer(std::move(*bound)));
}

BridgeServer::BridgeServer(std::unique_ptr<http_server::HttpServer> server)
    : server_(std::move(server)) {
  // The thread holds a plain pointer to the server, so it must be joined before `server_` is
  // destroyed; the destructor sees to that through stop().
  thread_ = std::thread([server = server_.get()] { (void)server->run(); });
}

BridgeServer::~BridgeServer() { stop(); }

uint16_t BridgeServer::port() const { return server_->port(); }

void BridgeServer::stop() {
  // After the first stop() the thread is no longer joinable, so a repeated call, such as the
  // destructor's, does nothing.
  if (!thread_.joinable()) return;
  server_->stop_now();
  thread_.join();
}

}  // namespace vedided::testhost
