// Workers and waits of the server core: the work ends when its reply is made (sending is the
// serving thread's, so an unread reply holds no worker), quick work has threads of its own, a
// reader too slow to take a reply is cut while one that keeps taking it is not, and every wait
// on the peer has its limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "common/http_server/server.h"
#include "serving.h"
#include "test_support/raw_client.h"

namespace vedided::http_server {
namespace {

using test::now;
using test::plain;
using test::Serving;
using test_support::get_request;
using test_support::kPatienceMs;
using test_support::RawClient;

constexpr int kSmallReceiveBuffer = 4096;

Answer work(std::function<Reply()> fn, Lane lane = Lane::kLong) {
  Answer a;
  a.work = std::move(fn);
  a.lane = lane;
  return a;
}

TEST(Workers, AnUnreadReplyHoldsNoWorker) {
  ServerConfig config;
  config.worker_threads = 1;
  config.memory_limit = size_t{256} << 20;
  const std::string big(32u << 20, 'x');
  std::atomic<int> made{0};
  Serving serving(
      [&](const HttpRequest& request) {
        if (request.target == "/big") {
          return work([&] {
            ++made;
            return plain(big);
          });
        }
        return work([] { return plain("second"); });
      },
      config);
  RawClient unread(serving.port(), kPatienceMs, nullptr, kSmallReceiveBuffer);
  ASSERT_TRUE(unread.send(get_request("/big")));
  ASSERT_TRUE(test::eventually([&] { return made == 1; }));
  // The one worker is free while the first reply waits for its reader.
  RawClient other(serving.port());
  ASSERT_TRUE(other.send(get_request("/second")));
  auto r = other.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "second");
}

TEST(Workers, QuickWorkNeverWaitsBehindLongWork) {
  ServerConfig config;
  config.worker_threads = 1;
  config.quick_threads = 1;
  std::promise<void> long_started, let_long_end;
  std::shared_future<void> may_end = let_long_end.get_future().share();
  Serving serving(
      [&](const HttpRequest& request) {
        if (request.target == "/long") {
          return work([&, may_end] {
            long_started.set_value();
            may_end.wait();
            return plain("long");
          });
        }
        return work([] { return plain("quick"); }, Lane::kQuick);
      },
      config);
  RawClient slow(serving.port()), quick(serving.port());
  ASSERT_TRUE(slow.send(get_request("/long") + get_request("/long2")));
  long_started.get_future().wait();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(quick.send(get_request("/quick")));
    auto r = quick.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "quick");
  }
  let_long_end.set_value();
  auto r = slow.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "long");
}

// The limit is on the pace at which the peer takes the reply, never on the reply's whole time:
// one that takes it steadily over several windows gets all of it, one that stops is cut.
TEST(Workers, AReaderThatStopsIsCutOneThatKeepsTakingIsNot) {
  ServerConfig config;
  config.slow_reader_window = std::chrono::milliseconds(500);
  config.slow_reader_min_bytes = 32 * 1024;
  config.memory_limit = size_t{256} << 20;
  const std::string big(16u << 20, 'x');
  const std::string steady(3u << 20, 's');
  std::atomic<bool> big_asked{false};
  Serving serving(
      [&](const HttpRequest& request) {
        if (request.target == "/big") big_asked = true;
        return now(plain(request.target == "/big" ? big : steady));
      },
      config);

  RawClient stopped(serving.port(), kPatienceMs, nullptr, kSmallReceiveBuffer);
  ASSERT_TRUE(stopped.send(get_request("/big")));
  // Asked, so counted; then cut. (The count of one lasts only a window: a wait for it could miss
  // it on a loaded machine.)
  ASSERT_TRUE(test::eventually([&] { return big_asked.load(); }));
  ASSERT_TRUE(test::eventually([&] { return serving.load().connections == 0; }));
  uint64_t got = 0;
  EXPECT_TRUE(stopped.drain(got));
  EXPECT_EQ(errno, ECONNRESET);  // reset: what it had not taken is gone
  EXPECT_LT(got, big.size());

  // About 1.6 MB/s, fifty times the limit, for about two seconds: four windows and more.
  RawClient reading(serving.port(), kPatienceMs, nullptr, kSmallReceiveBuffer);
  ASSERT_TRUE(reading.send(get_request("/steady")));
  auto head = reading.read_response(/*head_only=*/true);
  ASSERT_TRUE(head);
  std::string piece, body;
  while (body.size() < steady.size()) {
    ASSERT_TRUE(reading.read_bytes(std::min<size_t>(16 * 1024, steady.size() - body.size()), piece))
        << "cut after " << body.size() << " bytes";
    body += piece;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a slow reader's pace
  }
  EXPECT_EQ(body, steady);
}

// Every wait on the peer ends at its limit: a head that never ends, a connection idle between
// requests, a body that stops coming (refused with the sink's own answer).
TEST(Waits, EachWaitOnThePeerHasItsLimit) {
  ServerConfig config;
  config.head_deadline = std::chrono::milliseconds(300);
  config.keep_alive_idle = std::chrono::milliseconds(300);
  config.body_idle = std::chrono::milliseconds(300);
  class Stalls final : public BodySink {
   public:
    std::optional<Reply> write(const char*, size_t) override { return std::nullopt; }
    Reply stalled() override { return text_reply(400, "text/plain", "stalled"); }
    Reply malformed(const std::string&) override { return plain("malformed"); }
  };
  Serving serving(
      [](const HttpRequest& request) {
        if (request.method != "POST") return now(plain("pong"));
        Answer a;
        a.body = std::make_unique<Stalls>();
        return a;
      },
      config);
  const struct {
    const char* what;
    std::string sent;
    std::string answer;  // the status line answered before the close, if any
  } cases[] = {
      {"silent after connecting", "", ""},
      {"a head that stops", "GET /ping HTTP/1.1\r\nHost: x\r\n", ""},
      {"idle after a request", get_request("/ping"), "HTTP/1.1 200 OK"},
      {"a body that stops", "POST /up HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc",
       "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& c : cases) {
    RawClient client(serving.port());
    ASSERT_TRUE(client.send(c.sent)) << c.what;
    if (!c.answer.empty()) {
      auto r = client.read_response();
      ASSERT_TRUE(r) << c.what;
      EXPECT_EQ(r->status_line, c.answer) << c.what;
    }
    EXPECT_TRUE(client.peer_closed()) << c.what;
  }
}

// The body's idle limit runs from its last byte, however the reads that brought the bytes fell:
// a body trickling in over several limits is taken whole, and one that then stops is refused.
TEST(Waits, ABodysIdleLimitRunsFromItsLastByte) {
  ServerConfig config;
  config.body_idle = std::chrono::milliseconds(600);
  class Counts final : public BodySink {
   public:
    std::optional<Reply> write(const char*, size_t size) override {
      taken_ += size;
      return std::nullopt;
    }
    Reply finish() override { return plain("took " + std::to_string(taken_)); }
    Reply stalled() override { return text_reply(400, "text/plain", "stalled"); }
    Reply malformed(const std::string&) override { return plain("malformed"); }

   private:
    size_t taken_ = 0;
  };
  Serving serving(
      [](const HttpRequest&) {
        Answer a;
        a.body = std::make_unique<Counts>();
        return a;
      },
      config);
  constexpr int kBytes = 40;  // one every 50 ms: over three limits in all
  for (const bool stops : {false, true}) {
    RawClient client(serving.port());
    ASSERT_TRUE(
        client.send("POST /up HTTP/1.1\r\nContent-Length: " + std::to_string(kBytes) + "\r\n\r\n"));
    for (int i = 0; i < kBytes - 1; ++i) {
      ASSERT_TRUE(client.send("b")) << i;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the sender's pace
    }
    if (!stops) {
      ASSERT_TRUE(client.send("b"));
    }
    auto r = client.read_response();
    ASSERT_TRUE(r) << stops;
    EXPECT_EQ(r->status_line, stops ? "HTTP/1.1 400 Bad Request" : "HTTP/1.1 200 OK") << stops;
    EXPECT_EQ(r->body, stops ? "stalled" : "took 40") << stops;
  }
}

}  // namespace
}  // namespace vedided::http_server
