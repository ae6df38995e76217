// What the server core sends for each kind of reply body, to GET and to HEAD, and replies given
// later from another thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/http_server/server.h"
#include "serving.h"
#include "test_support/child_process.h"
#include "test_support/files.h"
#include "test_support/raw_client.h"
#include "test_support/temp_dir.h"

namespace vedided::http_server {
namespace {

using test::HeldReplies;
using test::now;
using test::plain;
using test::Serving;
using test_support::get_request;
using test_support::kPatienceMs;
using test_support::RawClient;

// A reply whose whole body is the shared bytes `body` (null: an empty body), never copied.
Reply shared_reply(int status, std::string content_type, std::shared_ptr<const std::string> body) {
  Reply r;
  r.status = status;
  r.headers = {{"Content-Type", std::move(content_type)},
               {"Content-Length", std::to_string(body ? body->size() : 0)}};
  r.add_empty_length = false;
  r.shared = std::move(body);
  return r;
}

// A source of `text` in pieces of `piece` bytes, counting its pulls and its close.
class Pieces final : public BodySource {
 public:
  Pieces(std::string text, size_t piece) : text_(std::move(text)), piece_(piece) {}
  Result<Pull> pull(std::string& out, size_t limit) override {
    ++pulls;
    if (at_ == text_.size()) return Pull::kEnd;
    const size_t n = std::min({piece_, limit, text_.size() - at_});
    out.append(text_, at_, n);
    at_ += n;
    return Pull::kData;
  }
  void closed() override { ++closes; }
  std::atomic<int> pulls{0};
  std::atomic<int> closes{0};

 private:
  std::string text_;
  size_t piece_;
  size_t at_ = 0;
};

TEST(HttpServerReply, SharedBytesGoToEveryPeerUncopied) {
  auto bytes = std::make_shared<const std::string>(std::string(300000, 'm') + "end");
  Serving serving([bytes](const HttpRequest& request) {
    if (request.target == "/empty") return now(shared_reply(200, "application/json", nullptr));
    return now(shared_reply(200, "application/json", bytes));
  });
  RawClient first(serving.port()), second(serving.port());
  ASSERT_TRUE(first.send(get_request("/m") + get_request("/empty")));
  ASSERT_TRUE(second.send(get_request("/m")));
  for (RawClient* client : {&second, &first}) {
    auto r = client->read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->header("Content-Type"), "application/json");
    EXPECT_EQ(r->header("Content-Length"), std::to_string(bytes->size()));
    EXPECT_EQ(r->body, *bytes);
  }
  auto empty = first.read_response();
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->header("Content-Length"), "0");
  EXPECT_EQ(empty->body, "");
}

// Each kind of body, asked with HEAD and then with GET on the same connection: body bytes after
// the HEAD's head would be read as the start of the GET's answer.
TEST(HttpServerReply, AReplyToHeadCarriesTheHeadAlone) {
  test_support::TempDir dir;
  test_support::put(dir.path() / "f.bin", "file bytes");
  std::vector<std::shared_ptr<Pieces>> sources;  // one per /stream request
  Serving serving([&](const HttpRequest& request) {
    Reply r = plain("");
    if (request.target == "/text") r = plain("some text");
    if (request.target == "/shared") {
      r = shared_reply(200, "text/plain", std::make_shared<const std::string>("shared bytes"));
    }
    if (request.target == "/file") {
      const int fd = ::open((dir.path() / "f.bin").c_str(), O_RDONLY | O_CLOEXEC);
      r.headers = {{"Content-Length", "10"}};
      r.file = FileBody{fs::OpenFile(fd, 10), 0, 10};
    }
    if (request.target == "/stream") {
      sources.push_back(std::make_shared<Pieces>("streamed", 3));
      r.headers = {{"Content-Length", "8"}};
      r.stream = sources.back();
    }
    return now(std::move(r));
  });
  const struct {
    std::string target, length, body;
  } cases[] = {{"/text", "9", "some text"},
               {"/shared", "12", "shared bytes"},
               {"/file", "10", "file bytes"},
               {"/stream", "8", "streamed"}};
  for (const auto& c : cases) {
    RawClient client(serving.port());
    ASSERT_TRUE(client.send("HEAD " + c.target + " HTTP/1.1\r\n\r\n" + get_request(c.target)));
    auto head = client.read_response(/*head_only=*/true);
    ASSERT_TRUE(head) << c.target;
    EXPECT_EQ(head->header("Content-Length"), c.length) << c.target;
    auto get = client.read_response();
    ASSERT_TRUE(get) << c.target;
    EXPECT_EQ(get->status_line, "HTTP/1.1 200 OK") << c.target;
    EXPECT_EQ(get->body, c.body) << c.target;
  }
  // The HEAD's source was closed without a pull.
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0]->closes, 1);
  EXPECT_EQ(sources[0]->pulls, 0);
}

// A peer that resets its connection while a file goes out by the kernel ends only that connection:
// the process (a fresh one, with the default signal handling) lives on and serves the next peer.
TEST(HttpServerReply, APeerResetDuringAFileBodyEndsOnlyItsConnection) {
  const std::string not_run = test_support::in_child(
      [] { return std::string(); },
      [] {
        test_support::TempDir dir;
        test_support::put(dir.path() / "big.bin", std::string(32u << 20, 'f'));
        Serving serving([&](const HttpRequest& request) {
          if (request.target != "/big") return now(plain("pong"));
          const int fd = ::open((dir.path() / "big.bin").c_str(), O_RDONLY | O_CLOEXEC);
          Reply r = plain("");
          r.headers = {{"Content-Length", std::to_string(32u << 20)}};
          r.file = FileBody{fs::OpenFile(fd, 32u << 20), 0, 32u << 20};
          return now(std::move(r));
        });
        for (int i = 0; i < 3; ++i) {
          {
            RawClient reader(serving.port(), kPatienceMs, "127.0.0.1", 4096);
            ASSERT_TRUE(reader.send(get_request("/big")));
            char some[4096];
            ASSERT_GT(::recv(reader.fd(), some, sizeof some, 0), 0);
            const linger reset{1, 0};
            ASSERT_EQ(::setsockopt(reader.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
          }  // closed with a reset while most of the file is still to go
          ASSERT_TRUE(test::eventually([&] { return serving.load().connections == 0; })) << i;
          RawClient next(serving.port());
          ASSERT_TRUE(next.send(get_request("/ping")));
          auto pong = next.read_response();
          ASSERT_TRUE(pong) << i;
          EXPECT_EQ(pong->body, "pong");
        }
      });
  if (!not_run.empty()) GTEST_SKIP() << not_run;
}

// A body fed from another thread goes out piece by piece in push order; the connection closes
// after it (it has no length), and the body learns when the peer goes.
TEST(HttpServerReply, APushedBodyStreamsUntilThePeerGoes) {
  std::atomic<bool> peer_gone{false};
  std::shared_ptr<PushedBody> body;
  HeldReplies held;
  Serving serving([&](const HttpRequest&) { return held.hold(); });
  RawClient client(serving.port());
  ASSERT_TRUE(client.send(get_request("/events")));
  std::shared_ptr<Responder> responder = held.next();
  ASSERT_TRUE(responder);
  body = std::make_shared<PushedBody>([&] { peer_gone = true; });
  std::thread feeder([&, responder] {
    Reply r;
    r.status = 200;
    r.headers = {{"Content-Type", "text/event-stream"}};
    r.add_empty_length = false;
    r.stream = body;
    responder->reply(std::move(r));
    body->push("one\n");
  });
  feeder.join();
  auto head = client.read_response(/*head_only=*/true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->header("Connection"), "close");
  EXPECT_FALSE(head->header("Content-Length"));
  std::string got;
  ASSERT_TRUE(client.read_bytes(4, got));
  EXPECT_EQ(got, "one\n");
  std::thread([&] {
    for (int i = 0; i < 100; ++i) body->push(std::to_string(i) + ",");
  }).join();
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += std::to_string(i) + ",";
  ASSERT_TRUE(client.read_bytes(expected.size(), got));
  EXPECT_EQ(got, expected);
  EXPECT_FALSE(peer_gone);
  ::shutdown(client.fd(), SHUT_RDWR);
  EXPECT_TRUE(test::eventually([&] { return peer_gone.load(); }));
  EXPECT_TRUE(body->is_closed());
  body->push("dropped");  // after the close: nothing happens
}

TEST(HttpServerReply, RepliesGivenLaterFromAnotherThread) {
  HeldReplies held;
  Serving serving([&](const HttpRequest& request) {
    if (request.target == "/now") return now(plain("now"));
    return held.hold();
  });
  RawClient client(serving.port());
  // Pipelined: the second waits for the first's reply, whenever it comes.
  ASSERT_TRUE(client.send(get_request("/later") + get_request("/now")));
  std::shared_ptr<Responder> responder = held.next();
  ASSERT_TRUE(responder);
  std::thread([responder] {
    responder->reply(plain("later"));
    responder->reply(plain("twice"));  // only the first counts
  }).join();
  auto first = client.read_response();
  auto second = client.read_response();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->body, "later");
  EXPECT_EQ(second->body, "now");

  // A Responder let go of without a reply: an empty 500, and the connection closes.
  ASSERT_TRUE(client.send(get_request("/dropped")));
  responder = held.next();
  ASSERT_TRUE(responder);
  responder.reset();
  auto failed = client.read_response();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status(), 500);
  EXPECT_TRUE(client.peer_closed());
}

// A graceful stop closes the port at once and lets a request under way finish, however long
// its reply takes; then serving ends.
TEST(HttpServerReply, AGracefulStopWaitsForTheReplyUnderWay) {
  HeldReplies held;
  Serving serving([&](const HttpRequest&) { return held.hold(); });
  const uint16_t port = serving.port();
  RawClient busy(port);
  RawClient idle(port);
  ASSERT_TRUE(busy.send(get_request("/slow")));
  ASSERT_TRUE(held.wait_for(1));
  serving.server().stop_gracefully();
  EXPECT_TRUE(idle.peer_closed());
  EXPECT_TRUE(test::eventually([&] { return !RawClient(port).connected(); }));
  held.answer_all("finished");
  auto r = busy.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "finished");
  EXPECT_EQ(r->header("Connection"), "close");
  serving.join();
}

}  // namespace
}  // namespace vedided::http_server
