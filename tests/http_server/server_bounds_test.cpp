// What peers can hold of the server core: connections in all and per peer address (when full, one
// that is not moving makes room, stalled first, of the address that holds the most first, else
// 503), and bytes (a trickling body holds no buffer of its own; past its address's share, its body
// reads and long work wait; past the bound in all, long work waits while stalled holders close to
// make room; and memory is handed back once it falls).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/http_server/server.h"
#include "serving.h"
#include "test_support/private_network.h"
#include "test_support/raw_client.h"

namespace vedided::http_server {
namespace {

using test::eventually;
using test::HeldReplies;
using test::now;
using test::plain;
using test::Serving;
using test_support::get_request;
using test_support::kPatienceMs;
using test_support::RawClient;

Handler ping_or_hold(HeldReplies& held) {
  return [&held](const HttpRequest& request) {
    if (request.target == "/hold") return held.hold();
    return now(plain("pong"));
  };
}

// Every request answered by long work that gives `reply` (which must outlive the server).
Handler long_work_giving(const std::string& reply) {
  return [&reply](const HttpRequest&) {
    Answer a;
    a.work = [&reply] { return plain(reply); };
    return a;
  };
}

// The refusal of a connection past the bound: 503 at once, then the close.
void expect_refused(RawClient& client) {
  auto r = client.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status_line, "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(r->header("Connection"), "close");
  EXPECT_TRUE(client.peer_closed());
}

void expect_pong(RawClient& client) {
  ASSERT_TRUE(client.send(get_request("/ping")));
  auto r = client.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "pong");
}

// 8 MiB whose bytes follow their place: a download cut short or mixed up does not read as it.
std::string patterned_reply() {
  std::string big(8u << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + (i >> 12));
  return big;
}

// The reply to a held request, answered "done".
void expect_done(RawClient& client) {
  auto r = client.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "done");
}

TEST(ConnectionBounds, TheOldestIdleConnectionMakesRoomElseANewOneGets503) {
  HeldReplies held;
  ServerConfig config;
  config.max_connections = 3;
  config.max_connections_per_peer = 3;
  Serving serving(ping_or_hold(held), config);
  const uint16_t port = serving.port();

  RawClient first(port), second(port), busy(port);
  expect_pong(first);
  expect_pong(second);
  ASSERT_TRUE(busy.send(get_request("/hold")));
  ASSERT_TRUE(held.wait_for(1));

  // Full: a fourth closes the first (idle longest), a fifth the second.
  RawClient fourth(port);
  EXPECT_TRUE(first.peer_closed());
  expect_pong(fourth);
  RawClient fifth(port);
  EXPECT_TRUE(second.peer_closed());
  ASSERT_TRUE(fifth.send(get_request("/hold")));
  ASSERT_TRUE(held.wait_for(2));
  // The fourth idles now; a sixth takes its place and stays busy too.
  RawClient sixth(port);
  EXPECT_TRUE(fourth.peer_closed());
  ASSERT_TRUE(sixth.send(get_request("/hold")));
  ASSERT_TRUE(held.wait_for(3));

  // Nothing idle is left: refused at once, and the busy ones are still served.
  RawClient seventh(port);
  expect_refused(seventh);
  EXPECT_EQ(serving.load().refused, 1u);
  EXPECT_EQ(serving.load().connections, 3u);
  held.answer_all("done");
  for (RawClient* client : {&busy, &fifth, &sixth}) expect_done(*client);
}

// An address at its own bound whose connections are all downloads being read keeps them: its
// newcomer is refused, and both replies come whole.
TEST(ConnectionBounds, AtItsOwnBoundAnAddressKeepsTheTransfersThatMove) {
  ServerConfig config;
  config.max_connections = 8;
  config.max_connections_per_peer = 2;
  const std::string big = patterned_reply();
  Serving serving([&](const HttpRequest&) { return now(plain(big)); }, config);
  std::vector<std::unique_ptr<RawClient>> readers;
  std::vector<std::string> got(2);
  for (int i = 0; i < 2; ++i) {
    readers.push_back(std::make_unique<RawClient>(serving.port(), kPatienceMs, nullptr, 64 * 1024));
    ASSERT_TRUE(readers.back()->send(get_request("/big")));
    ASSERT_TRUE(readers.back()->read_response(/*head_only=*/true)) << i;
    ASSERT_TRUE(readers.back()->read_bytes(1u << 20, got[i])) << i;
  }
  RawClient newcomer(serving.port());
  expect_refused(newcomer);
  for (int i = 0; i < 2; ++i) {
    std::string rest;
    ASSERT_TRUE(readers[i]->read_bytes(big.size() - got[i].size(), rest)) << i;
    EXPECT_TRUE(got[i] + rest == big) << i;
  }
}

// Many connections from one address leave room for another: each address has its own bound,
// below the one in all. Peers come from two loopback addresses of a private network namespace.
TEST(ConnectionBounds, OnePeerCannotCrowdOutAnother) {
  const std::string not_run = test_support::in_private_network([] {
    HeldReplies held;
    ServerConfig config;
    config.max_connections = 8;
    config.max_connections_per_peer = 2;
    Serving serving(ping_or_hold(held), config);
    const uint16_t port = serving.port();

    RawClient a1(port, kPatienceMs, "127.0.0.2"), a2(port, kPatienceMs, "127.0.0.2");
    ASSERT_TRUE(a1.send(get_request("/hold")));
    ASSERT_TRUE(held.wait_for(1));  // a1's is the first held
    ASSERT_TRUE(a2.send(get_request("/hold")));
    ASSERT_TRUE(held.wait_for(2));
    RawClient a3(port, kPatienceMs, "127.0.0.2");
    expect_refused(a3);

    RawClient b1(port, kPatienceMs, "127.0.0.3"), b2(port, kPatienceMs, "127.0.0.3");
    expect_pong(b1);
    expect_pong(b2);

    // Once one of its own idles, a new connection from the first address takes its place, and
    // the other address keeps its two.
    held.next()->reply(plain("done"));
    ASSERT_TRUE(a1.read_response());
    RawClient a4(port, kPatienceMs, "127.0.0.2");
    EXPECT_TRUE(a1.peer_closed());
    expect_pong(a4);
    expect_pong(b1);
    expect_pong(b2);
    held.answer_all("done");
  });
  if (!not_run.empty()) GTEST_SKIP() << not_run;
}

// Counts the body bytes it is given.
class CountingSink final : public BodySink {
 public:
  explicit CountingSink(std::atomic<uint64_t>& count) : count_(count) {}
  std::optional<Reply> write(const char*, size_t size) override {
    count_ += size;
    return std::nullopt;
  }
  Reply finish() override { return plain("stored"); }
  Reply stalled() override { return plain("stalled"); }
  Reply malformed(const std::string&) override { return plain("malformed"); }

 private:
  std::atomic<uint64_t>& count_;
};

// Holds "/hold" (when `held` is given) and any request but a POST is answered "pong"; a POST's
// body is counted into `received`. Both must outlive the server.
Handler counting_posts(std::atomic<uint64_t>& received, HeldReplies* held = nullptr) {
  return [&received, held](const HttpRequest& request) {
    if (held != nullptr && request.target == "/hold") return held->hold();
    if (request.method != "POST") return now(plain("pong"));
    Answer a;
    a.body = std::make_unique<CountingSink>(received);
    return a;
  };
}

std::string upload_head(uint64_t length) {
  return "POST /upload HTTP/1.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Bodies that arrive slowly hold no read buffer each: the server reads them through one buffer
// of its own, lent for each read. Its account holds the connections' state, little more.
TEST(MemoryBound, TricklingBodiesHoldOnlyTheBorrowedBuffer) {
  std::atomic<uint64_t> received{0};
  Serving serving([&](const HttpRequest&) {
    Answer a;
    a.body = std::make_unique<CountingSink>(received);
    return a;
  });
  constexpr size_t kPeers = 20;
  constexpr size_t kSent = 200 * 1024;
  std::vector<std::unique_ptr<RawClient>> peers;
  for (size_t i = 0; i < kPeers; ++i) {
    peers.push_back(std::make_unique<RawClient>(serving.port()));
    ASSERT_TRUE(peers.back()->send(upload_head(64u << 20) + std::string(kSent, 'b')));
  }
  ASSERT_TRUE(test::eventually([&] { return received == kPeers * kSent; }));
  const ServerLoad load = serving.load();
  EXPECT_EQ(load.connections, kPeers);
  EXPECT_LT(load.held_bytes, kPeers * 2048) << "bytes held for " << kPeers << " bodies";
  peers.clear();
  EXPECT_TRUE(test::eventually([&] { return serving.load().connections == 0; }));
  EXPECT_EQ(serving.load().held_bytes, 0u);
}

// An unread reply holds the server past its memory bound: body reads and long work wait (quick
// work and replies made at once do not), and all goes on once the reply's bytes are let go;
// the fall is announced so that memory can go back to the system.
TEST(MemoryBound, PastTheBoundBodiesAndLongWorkWaitUntilItFalls) {
  std::atomic<uint64_t> received{0};
  std::atomic<int> fell_back{0};
  ServerConfig config;
  config.memory_limit = 256 * 1024;
  config.memory_release_step = 128 * 1024;
  config.stall_after = std::chrono::minutes(10);  // the unread reply is never closed for room
  config.memory_fell_back = [&] { ++fell_back; };
  const std::string big(32u << 20, 'x');
  Serving serving(
      [&](const HttpRequest& request) {
        Answer a;
        if (request.target == "/big") return now(plain(big));
        if (request.target == "/upload") {
          a.body = std::make_unique<CountingSink>(received);
        } else if (request.target == "/long") {
          a.work = [] { return plain("long"); };
        } else if (request.target == "/quick") {
          a.work = [] { return plain("quick"); };
          a.lane = Lane::kQuick;
        } else {
          a.reply = plain("now");
        }
        return a;
      },
      config);
  auto reader = std::make_unique<RawClient>(serving.port(), kPatienceMs, nullptr, 4096);
  ASSERT_TRUE(reader->send(get_request("/big")));  // and never read
  ASSERT_TRUE(test::eventually([&] { return serving.load().held_bytes >= config.memory_limit; }));

  RawClient upload(serving.port()), long_work(serving.port()), quick(serving.port());
  ASSERT_TRUE(upload.send(upload_head(1000)));
  ASSERT_TRUE(test::eventually([&] { return serving.load().waiting_for_memory == 1; }));
  ASSERT_TRUE(upload.send(std::string(1000, 'u')));  // stays unread
  ASSERT_TRUE(long_work.send(get_request("/long")));
  ASSERT_TRUE(test::eventually([&] { return serving.load().waiting_for_memory == 2; }));
  for (const char* target : {"/quick", "/now"}) {
    ASSERT_TRUE(quick.send(get_request(target)));
    auto r = quick.read_response();
    ASSERT_TRUE(r) << target;
    EXPECT_EQ(r->body, target + 1);
  }
  EXPECT_EQ(received, 0u);

  reader.reset();  // the unread reply goes with its connection
  auto stored = upload.read_response();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->body, "stored");
  EXPECT_EQ(received, 1000u);
  auto done = long_work.read_response();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->body, "long");
  EXPECT_TRUE(test::eventually([&] { return fell_back > 0; }));
  EXPECT_EQ(serving.load().waiting_for_memory, 0u);
}

// Long work waits while the bytes held with its reply, taken as large as the largest long reply
// so far, would pass the bound, even below it: replies made at once cannot overshoot by the work
// under way.
TEST(MemoryBound, LongWorkWaitsWhileItsReplyWouldPassTheBound) {
  ServerConfig config;
  config.memory_limit = size_t{20} << 20;
  config.stall_after = std::chrono::minutes(10);
  const std::string reply(8u << 20, 'r');
  Serving serving(long_work_giving(reply), config);
  std::vector<std::unique_ptr<RawClient>> readers;
  for (int i = 0; i < 3; ++i) {
    readers.push_back(std::make_unique<RawClient>(serving.port(), kPatienceMs, nullptr, 4096));
    ASSERT_TRUE(readers.back()->send(get_request("/listing")));
    if (i < 2) {
      ASSERT_TRUE(readers.back()->read_response(/*head_only=*/true)) << i;
    }
  }
  // Two replies held, 16 MiB: a third would make 24.
  ASSERT_TRUE(test::eventually([&] { return serving.load().waiting_for_memory == 1; }));
  EXPECT_LT(serving.load().held_bytes, config.memory_limit);
  readers.front().reset();
  auto third = readers.back()->read_response(/*head_only=*/true);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->status(), 200);
}

// Upload bodies that the test sends a byte at a time, each connection from its own address; the
// sink counts what arrived, so the test can wait until the server has read a byte it sent.
class Uploads {
 public:
  static constexpr uint64_t kLength = 1u << 20;

  explicit Uploads(uint16_t port) : port_(port) {}
  // A body begun from `from` with its first byte; its index.
  size_t begin(const char* from) {
    clients_.push_back(std::make_unique<RawClient>(port_, kPatienceMs, from));
    sent_.push_back(0);
    EXPECT_TRUE(clients_.back()->send(upload_head(kLength)));
    EXPECT_TRUE(send(clients_.size() - 1, "x"));
    return clients_.size() - 1;
  }
  bool send(size_t i, const std::string& bytes) {
    sent_[i] += bytes.size();
    return clients_[i]->send(bytes);
  }
  // Sends the rest of body `i`: true when the sink's reply comes back.
  bool finish(size_t i) {
    if (!send(i, std::string(kLength - sent_[i], 'z'))) return false;
    auto r = clients_[i]->read_response();
    return r && r->body == "stored";
  }
  RawClient& operator[](size_t i) { return *clients_[i]; }

 private:
  uint16_t port_;
  std::vector<std::unique_ptr<RawClient>> clients_;
  std::vector<uint64_t> sent_;
};

// Full, a newcomer from an address that holds fewer connections than the one that holds the most
// takes the slowest connection of that one (bodies trickling a byte at a time are no transfer);
// an idle connection, with nothing under way, goes before any of them. One the server keeps
// waiting is never taken.
TEST(ConnectionBounds, IdleConnectionsGoFirstThenTheLargestHoldersLeastAdvancing) {
  const std::string not_run = test_support::in_private_network([] {
    std::atomic<uint64_t> received{0};
    HeldReplies held;
    ServerConfig config;
    config.max_connections = 6;
    config.max_connections_per_peer = 6;
    config.stall_after = std::chrono::minutes(10);  // nothing counts as stalled here
    Serving serving(counting_posts(received, &held), config);
    const uint16_t port = serving.port();
    Uploads a(port);
    uint64_t sent = 0;
    for (int i = 0; i < 4; ++i) {
      a.begin("127.0.0.2");
      ++sent;
      ASSERT_TRUE(test::eventually([&] { return received == sent; }));
    }
    // a[0] advances again: a[1] is now the one of 127.0.0.2 that advanced least lately.
    ASSERT_TRUE(a.send(0, "y"));
    ++sent;
    ASSERT_TRUE(test::eventually([&] { return received == sent; }));
    RawClient b1(port, kPatienceMs, "127.0.0.3"), b2(port, kPatienceMs, "127.0.0.3");
    ASSERT_TRUE(b1.send(get_request("/hold")));
    ASSERT_TRUE(b2.send(get_request("/hold")));
    ASSERT_TRUE(held.wait_for(2));
    ASSERT_EQ(serving.load().connections, 6u);

    // 127.0.0.4 holds none: 127.0.0.2 (four) gives a[1], the one of its bodies quiet longest.
    RawClient c1(port, kPatienceMs, "127.0.0.4");
    expect_pong(c1);
    EXPECT_TRUE(a[1].peer_closed());
    // c1 is idle once answered: nothing of it is under way, so it goes before any body that
    // moved, and so does the next idle one; never the waiting ones of 127.0.0.3.
    RawClient c2(port, kPatienceMs, "127.0.0.4");
    expect_pong(c2);
    EXPECT_TRUE(c1.peer_closed());
    RawClient c3(port, kPatienceMs, "127.0.0.4");
    expect_pong(c3);
    EXPECT_TRUE(c2.peer_closed());
    EXPECT_EQ(serving.load().refused, 0u);

    // The survivors are whole: the bodies finish, the held requests are answered.
    for (size_t i : {size_t{0}, size_t{2}, size_t{3}}) EXPECT_TRUE(a.finish(i)) << i;
    held.answer_all("done");
    for (RawClient* b : {&b1, &b2}) expect_done(*b);
    expect_pong(c3);
  });
  if (!not_run.empty()) GTEST_SKIP() << not_run;
}

// With strangers told from the server's own client, a stranger's newcomer never takes the client's
// place, not even an idle keep-alive connection while the strangers' own heads wait unread: here
// the newcomer is accepted while the serving thread was kept busy, before the heads of two
// strangers that came meanwhile are read. It is refused, and the client's idle connection asks on.
TEST(ConnectionBounds, TheClientsIdleConnectionOutlastsStrangersWhoseHeadsWaitUnread) {
  std::atomic<bool> busy{false};
  // The serving thread stays busy until the newcomer and the strangers' heads are all there.
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  ServerConfig config;
  config.max_connections = 4;
  config.max_connections_per_peer = 4;
  config.is_client = [](const HttpRequest& request) { return request.target.starts_with("/s/"); };
  Serving serving(
      [&](const HttpRequest& request) {
        if (request.target == "/s/busy") {
          busy = true;
          (void)released.wait_for(test_support::kPatience);
        }
        if (!request.target.starts_with("/s/")) {
          Reply none;
          none.status = 404;
          return now(std::move(none));
        }
        return now(plain("pong"));
      },
      config);
  RawClient page(serving.port());
  ASSERT_TRUE(page.send(get_request("/s/ping")));
  ASSERT_TRUE(page.read_response());  // idle now, kept alive
  RawClient first_stranger(serving.port());
  RawClient second_stranger(serving.port());
  ASSERT_TRUE(eventually([&] { return serving.load().connections == 3; }));
  RawClient busy_page(serving.port());
  ASSERT_TRUE(busy_page.send(get_request("/s/busy")));
  ASSERT_TRUE(eventually([&] { return busy.load(); }));
  // While the serving thread is busy: the newcomer connects, then the strangers send their heads.
  RawClient newcomer(serving.port());
  ASSERT_TRUE(newcomer.send(get_request("/x")));
  ASSERT_TRUE(first_stranger.send(get_request("/x")));
  ASSERT_TRUE(second_stranger.send(get_request("/x")));
  release.set_value();
  ASSERT_TRUE(busy_page.read_response());
  expect_refused(newcomer);
  ASSERT_TRUE(page.send(get_request("/s/ping")));
  auto r = page.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "pong");
}

// A client's newcomer takes a stranger's place before any of the client's own, even before one
// idle longer than the stranger has waited: here the page's keep-alive connection went idle
// before the stranger connected (its head not yet begun), and nothing else tells them apart.
TEST(ConnectionBounds, AClientsNewcomerTakesAStrangersPlaceBeforeTheClientsIdleOne) {
  ServerConfig config;
  config.max_connections = 2;
  config.max_connections_per_peer = 2;
  config.is_client = [](const HttpRequest& request) { return request.target.starts_with("/s/"); };
  Serving serving([](const HttpRequest&) { return now(plain("pong")); }, config);
  RawClient page(serving.port());
  ASSERT_TRUE(page.send(get_request("/s/ping")));
  ASSERT_TRUE(page.read_response());  // idle now, kept alive
  RawClient stranger(serving.port());
  ASSERT_TRUE(eventually([&] { return serving.load().connections == 2; }));
  RawClient newcomer(serving.port());
  ASSERT_TRUE(newcomer.send(get_request("/s/ping")));
  auto r = newcomer.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "pong");
  EXPECT_TRUE(stranger.peer_closed());
  ASSERT_TRUE(page.send(get_request("/s/ping")));
  r = page.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "pong");
}

// Full of connections the server keeps waiting (work under way), a newcomer finds none to take
// and is refused, whichever address it comes from.
TEST(ConnectionBounds, ConnectionsKeptWaitingByTheServerAreNeverTaken) {
  const std::string not_run = test_support::in_private_network([] {
    HeldReplies held;
    ServerConfig config;
    config.max_connections = 3;
    config.max_connections_per_peer = 3;
    config.stall_after = std::chrono::milliseconds(0);
    Serving serving(ping_or_hold(held), config);
    std::vector<std::unique_ptr<RawClient>> waiting;
    for (const char* from : {"127.0.0.2", "127.0.0.2", "127.0.0.3"}) {
      waiting.push_back(std::make_unique<RawClient>(serving.port(), kPatienceMs, from));
      ASSERT_TRUE(waiting.back()->send(get_request("/hold")));
    }
    ASSERT_TRUE(held.wait_for(3));
    for (const char* from : {"127.0.0.4", "127.0.0.2", "127.0.0.3"}) {
      RawClient late(serving.port(), kPatienceMs, from);
      expect_refused(late);
    }
    EXPECT_EQ(serving.load().refused, 3u);
    held.answer_all("done");
    for (auto& client : waiting) expect_done(*client);
  });
  if (!not_run.empty()) GTEST_SKIP() << not_run;
}

// Full, a stalled connection goes before any that advances, even one of a smaller holder: here
// 127.0.0.3's body stopped while 127.0.0.2's two keep coming.
TEST(ConnectionBounds, AStalledConnectionGoesFirst) {
  const std::string not_run = test_support::in_private_network([] {
    std::atomic<uint64_t> received{0};
    ServerConfig config;
    config.max_connections = 3;
    config.max_connections_per_peer = 3;
    config.stall_after = std::chrono::seconds(1);
    Serving serving(counting_posts(received), config);
    Uploads bodies(serving.port());
    const size_t stopped = bodies.begin("127.0.0.3");
    bodies.begin("127.0.0.2");
    bodies.begin("127.0.0.2");
    uint64_t sent = 3;
    ASSERT_TRUE(test::eventually([&] { return received == sent; }));
    const auto stalled_from = std::chrono::steady_clock::now();
    // 127.0.0.2's bodies go on coming while 127.0.0.3's has been still for the stall time.
    do {
      for (size_t i : {size_t{1}, size_t{2}}) ASSERT_TRUE(bodies.send(i, "y"));
      sent += 2;
      ASSERT_TRUE(test::eventually([&] { return received == sent; }));
    } while (std::chrono::steady_clock::now() - stalled_from < config.stall_after);
    RawClient newcomer(serving.port(), kPatienceMs, "127.0.0.4");
    expect_pong(newcomer);
    EXPECT_TRUE(bodies[stopped].peer_closed());
    for (size_t i : {size_t{1}, size_t{2}}) EXPECT_TRUE(bodies.finish(i)) << i;
  });
  if (!not_run.empty()) GTEST_SKIP() << not_run;
}

// A stalled connection goes before a slow one even where every later weighing takes the slow one:
// both addresses hold four (the same beyond the floor, neither above its share, the rest of each
// kept waiting by the server), and the slow body is of the newcomer's own address.
TEST(ConnectionBounds, AStalledConnectionGoesBeforeASlowOneOfTheNewcomersOwnAddress) {
  const std::string not_run = test_support::in_private_network([] {
    std::atomic<uint64_t> received{0};
    HeldReplies held;
    ServerConfig config;
    config.max_connections = 8;
    config.max_connections_per_peer = 8;
    config.stall_after = std::chrono::seconds(2);
    Serving serving(counting_posts(received, &held), config);
    std::vector<std::unique_ptr<RawClient>> waiting;
    for (const char* from :
         {"127.0.0.2", "127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.3", "127.0.0.3"}) {
      waiting.push_back(std::make_unique<RawClient>(serving.port(), kPatienceMs, from));
      ASSERT_TRUE(waiting.back()->send(get_request("/hold")));
    }
    ASSERT_TRUE(held.wait_for(6));
    Uploads bodies(serving.port());
    const size_t stopped = bodies.begin("127.0.0.2");
    const size_t slow = bodies.begin("127.0.0.3");
    uint64_t sent = 2;
    ASSERT_TRUE(test::eventually([&] { return received == sent; }));
    // The slow body goes on with a byte now and then while the other has been still for longer
    // than the stall time.
    const auto stalled_from = std::chrono::steady_clock::now();
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ASSERT_TRUE(bodies.send(slow, "y"));
      ++sent;
      ASSERT_TRUE(test::eventually([&] { return received == sent; }));
    } while (std::chrono::steady_clock::now() - stalled_from <
             config.stall_after + std::chrono::milliseconds(500));
    RawClient newcomer(serving.port(), kPatienceMs, "127.0.0.3");
    expect_pong(newcomer);
    EXPECT_TRUE(bodies[stopped].peer_closed());
    EXPECT_TRUE(bodies.finish(slow));
    held.answer_all("done");
    for (auto& client : waiting) expect_done(*client);
  });
  if (!not_run.empty()) GTEST_SKIP() << not_run;
}

// A body invited with "100 Continue" is judged from the invitation: the time the server took
// before it (here its handler, past a quarter stall window) is the server's, so the upload waiting
// for its body is still too young to judge, and an idle connection goes for a newcomer instead.
TEST(ConnectionBounds, ABodyInvitedWithContinueIsJudgedFromTheInvitation) {
  std::atomic<uint64_t> received{0};
  std::atomic<bool> answering{false};
  ServerConfig config;
  config.max_connections = 2;
  config.max_connections_per_peer = 3;
  config.stall_after = std::chrono::seconds(8);  // too young to judge for 2 s
  Serving serving(
      [&](const HttpRequest& request) {
        if (request.method != "POST") return now(plain("pong"));
        answering = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        Answer a;
        a.body = std::make_unique<CountingSink>(received);
        return a;
      },
      config);
  RawClient upload(serving.port());
  ASSERT_TRUE(
      upload.send("POST /upload HTTP/1.1\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n"));
  ASSERT_TRUE(eventually([&] { return answering.load(); }));
  // Idle from after the upload's head, so quiet for less time than the upload has waited.
  RawClient idle(serving.port());
  expect_pong(idle);
  auto go = upload.read_response(/*head_only=*/true);
  ASSERT_TRUE(go);
  ASSERT_EQ(go->status(), 100);
  RawClient newcomer(serving.port());
  expect_pong(newcomer);
  EXPECT_TRUE(idle.peer_closed());
  ASSERT_TRUE(upload.send("abc"));
  auto stored = upload.read_response();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->body, "stored");
}

// Full of downloads that all move, a newcomer from an address below its share (the bound over
// the addresses connected, its own counted, and never less than three places) takes the least
// advancing downloads of the address above its share, one for each of its newcomers until it has
// its share; the next is refused. An address within its share keeps its downloads: one that holds
// no more than the three places a client needs at once gives none, however small the bound over
// the addresses is, and while an address is above its share, one within it gives none of its
// transfers. But a connection idle between requests moves nothing, and a moving download never
// goes while one that moves nothing is open: the idle one goes first, whatever its address holds.
// The downloads not taken come whole.
struct FairShareCase {
  const char* name;
  size_t bound;
  std::vector<size_t> large_holder;  // bytes each download of 127.0.0.2 has read
  size_t taken;                      // of those (the least advancing), taken for 127.0.0.4
  bool within_share_idle = false;    // 127.0.0.3's one connection: idle, not a download; it goes
                                     // for 127.0.0.4's first newcomer
};

class FairShare : public ::testing::TestWithParam<FairShareCase> {};

TEST_P(FairShare, AnAddressAboveItsShareGivesPlacesToOneBelowIt) {
  const FairShareCase& c = GetParam();
  const std::string not_run = test_support::in_private_network([&] {
    HeldReplies held;
    ServerConfig config;
    config.max_connections = c.bound;
    config.max_connections_per_peer = c.bound;
    config.stall_after = std::chrono::minutes(10);  // every download here counts as moving
    const std::string big = patterned_reply();
    Serving serving(
        [&](const HttpRequest& request) {
          if (request.target == "/hold") return held.hold();
          if (request.target == "/ping") return now(plain("pong"));
          return now(plain(big));
        },
        config);
    std::unique_ptr<RawClient> idle;
    if (c.within_share_idle) {
      idle = std::make_unique<RawClient>(serving.port(), kPatienceMs, "127.0.0.3");
      expect_pong(*idle);
    }
    struct Download {
      const char* from;
      size_t read;  // bytes read before the newcomers come
      std::unique_ptr<RawClient> client;
      std::string got;
    };
    std::vector<Download> downloads;
    for (size_t read : c.large_holder) downloads.push_back({"127.0.0.2", read, nullptr, {}});
    if (!c.within_share_idle) downloads.push_back({"127.0.0.3", 256u << 10, nullptr, {}});
    ASSERT_EQ(downloads.size() + (c.within_share_idle ? 1 : 0), c.bound);
    for (Download& d : downloads) {
      d.client = std::make_unique<RawClient>(serving.port(), kPatienceMs, d.from, 64 * 1024);
      ASSERT_TRUE(d.client->send(get_request("/big")));
      ASSERT_TRUE(d.client->read_response(/*head_only=*/true));
      ASSERT_TRUE(d.client->read_bytes(d.read, d.got));
    }
    std::vector<std::unique_ptr<RawClient>> newcomers;
    for (size_t i = 0; i < c.taken + (idle ? 1 : 0); ++i) {
      newcomers.push_back(std::make_unique<RawClient>(serving.port(), kPatienceMs, "127.0.0.4"));
      ASSERT_TRUE(newcomers.back()->send(get_request("/hold")));
      ASSERT_TRUE(held.wait_for(i + 1));
      if (idle && i == 0) EXPECT_TRUE(idle->peer_closed()) << "the idle one went first";
    }
    // 127.0.0.4 has its share now (or 127.0.0.2 is within its own): nothing more is taken.
    RawClient refused(serving.port(), kPatienceMs, "127.0.0.4");
    expect_refused(refused);
    held.answer_all("done");
    for (auto& client : newcomers) expect_done(*client);
    for (size_t i = 0; i < downloads.size(); ++i) {
      Download& d = downloads[i];
      std::string rest;
      const bool whole =
          d.client->read_bytes(big.size() - d.got.size(), rest) && d.got + rest == big;
      // The large holder's least advancing downloads come last in its list.
      const bool taken = i < c.large_holder.size() && i >= c.large_holder.size() - c.taken;
      EXPECT_EQ(whole, !taken) << "download " << i;
    }
  });
  if (!not_run.empty()) GTEST_SKIP() << not_run;
}

INSTANTIATE_TEST_SUITE_P(
    ConnectionBounds, FairShare,
    ::testing::Values(
        // Three addresses with the newcomer's: a share of 8/3, raised to the floor of three.
        FairShareCase{"SevenOfEightGiveThree",
                      8,
                      {2u << 20, 2u << 20, 2u << 20, 2u << 20, 256u << 10, 256u << 10, 256u << 10},
                      3},
        // A share of 4/3, yet 127.0.0.2's three are within the floor: the newcomer is refused.
        FairShareCase{"ThreeOfFourGiveNone", 4, {2u << 20, 256u << 10, 2u << 20}, 0},
        // The same crowd, and 127.0.0.3 idle between requests: the idle one goes first, and with
        // its address gone the share is four, which three of the moving downloads then make up.
        FairShareCase{"AnIdleOneWithinItsShareGoesBeforeSevenOfEightGiveThree",
                      8,
                      {2u << 20, 2u << 20, 2u << 20, 2u << 20, 256u << 10, 256u << 10, 256u << 10},
                      3,
                      true}),
    [](const ::testing::TestParamInfo<FairShareCase>& info) { return info.param.name; });

// An upload of an address within its share whose body stopped moves nothing, and the moving
// downloads of the address above its share never go while it is open: it is kept (its address is
// within its share), so the newcomer below its share is refused; the downloads come whole and
// the upload then finishes.
TEST(ConnectionBounds, NoMovingDownloadGoesWhileAStalledUploadWithinItsShareIsOpen) {
  const std::string not_run = test_support::in_private_network([] {
    std::atomic<uint64_t> received{0};
    ServerConfig config;
    config.max_connections = 8;
    config.max_connections_per_peer = 8;
    config.stall_after = std::chrono::seconds(2);
    const std::string big = patterned_reply();
    Serving serving(
        [&](const HttpRequest& request) {
          if (request.method != "POST") return now(plain(big));
          Answer a;
          a.body = std::make_unique<CountingSink>(received);
          return a;
        },
        config);
    struct Download {
      std::unique_ptr<RawClient> client;
      std::string got;
      bool read_on(size_t n) {
        std::string more;
        if (!client->read_bytes(n, more)) return false;
        got += more;
        return true;
      }
    };
    std::vector<Download> downloads;
    for (int i = 0; i < 7; ++i) {
      downloads.push_back(
          {std::make_unique<RawClient>(serving.port(), kPatienceMs, "127.0.0.2", 64 * 1024), {}});
      Download& d = downloads.back();
      ASSERT_TRUE(d.client->send(get_request("/big")));
      ASSERT_TRUE(d.client->read_response(/*head_only=*/true));
      ASSERT_TRUE(d.read_on(256u << 10));
    }
    Uploads bodies(serving.port());
    const size_t stopped = bodies.begin("127.0.0.3");
    ASSERT_TRUE(test::eventually([&] { return received == 1; }));
    // The seven read on, 32 KiB each every 50 ms (far above what moving takes), while the upload
    // moves nothing for longer than the stall time: the server judges a stall by that time alone.
    const auto stopped_at = std::chrono::steady_clock::now();
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      for (Download& d : downloads) ASSERT_TRUE(d.read_on(32u << 10));
    } while (std::chrono::steady_clock::now() - stopped_at <
             config.stall_after + std::chrono::seconds(1));
    RawClient newcomer(serving.port(), kPatienceMs, "127.0.0.4");
    expect_refused(newcomer);
    for (size_t i = 0; i < downloads.size(); ++i) {
      Download& d = downloads[i];
      EXPECT_TRUE(d.read_on(big.size() - d.got.size()) && d.got == big) << "download " << i;
    }
    EXPECT_TRUE(bodies.finish(stopped));
  });
  if (!not_run.empty()) GTEST_SKIP() << not_run;
}

// One address's unread reply holds past its share (a third of the bound, three addresses being
// connected) while the bytes in all leave room: its own long work and body reads wait, while
// another address's go on at once; once its bytes go, its waiting work goes on too.
TEST(MemoryBound, EachAddressWaitsOnlyForItsOwnShare) {
  const std::string not_run = test_support::in_private_network([] {
    std::atomic<uint64_t> received{0};
    ServerConfig config;
    config.memory_limit = size_t{20} << 20;
    config.stall_after = std::chrono::minutes(10);
    const std::string big(8u << 20, 'x');
    Serving serving(
        [&](const HttpRequest& request) {
          Answer a;
          if (request.target == "/upload") {
            a.body = std::make_unique<CountingSink>(received);
          } else if (request.target == "/big") {
            a.work = [&] { return plain(big); };
          } else {
            a.work = [] { return plain("long"); };
          }
          return a;
        },
        config);
    const uint16_t port = serving.port();
    RawClient other(port, kPatienceMs, "127.0.0.3"), third_address(port, kPatienceMs, "127.0.0.4");
    ASSERT_TRUE(test::eventually([&] { return serving.load().connections == 2; }));
    auto unread = std::make_unique<RawClient>(port, kPatienceMs, "127.0.0.2", 4096);
    ASSERT_TRUE(unread->send(get_request("/big")));
    ASSERT_TRUE(unread->read_response(/*head_only=*/true));
    ASSERT_GE(serving.load().held_bytes, config.memory_limit / 3);

    RawClient own_long(port, kPatienceMs, "127.0.0.2"), own_upload(port, kPatienceMs, "127.0.0.2");
    ASSERT_TRUE(own_long.send(get_request("/long")));
    ASSERT_TRUE(own_upload.send(upload_head(100)));
    ASSERT_TRUE(test::eventually([&] { return serving.load().waiting_for_memory == 2; }));
    ASSERT_TRUE(own_upload.send(std::string(100, 'o')));

    ASSERT_TRUE(other.send(get_request("/long")));
    auto answered = other.read_response();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->body, "long");
    ASSERT_TRUE(other.send(upload_head(10) + std::string(10, 'p')));
    auto stored = other.read_response();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->body, "stored");
    EXPECT_EQ(received, 10u);
    EXPECT_EQ(serving.load().waiting_for_memory, 2u);

    unread.reset();
    auto own = own_long.read_response();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->body, "long");
    auto own_stored = own_upload.read_response();
    ASSERT_TRUE(own_stored);
    EXPECT_EQ(own_stored->body, "stored");
    EXPECT_EQ(received, 110u);
  });
  if (!not_run.empty()) GTEST_SKIP() << not_run;
}

// Twenty addresses each ask for a long reply of 8 MiB (more than a socket takes in) and never read
// it: the bytes held in all stay within the bound of 20 MiB, however many addresses there are. Work
// that does not fit waits until a holder has stalled, which then closes to make room, so every
// address is answered in turn.
TEST(MemoryBound, TheBoundHoldsInAllWhateverTheNumberOfAddresses) {
  const std::string not_run = test_support::in_private_network([] {
    ServerConfig config;
    config.memory_limit = size_t{20} << 20;
    config.stall_after = std::chrono::milliseconds(300);
    const std::string reply(8u << 20, 'r');
    Serving serving(long_work_giving(reply), config);
    std::vector<std::unique_ptr<RawClient>> unread;
    for (int i = 0; i < 20; ++i) {
      const std::string from = "127.0.0." + std::to_string(10 + i);
      unread.push_back(
          std::make_unique<RawClient>(serving.port(), kPatienceMs, from.c_str(), 4096));
      ASSERT_TRUE(unread.back()->send(get_request("/reply")));
      auto head = unread.back()->read_response(/*head_only=*/true);
      ASSERT_TRUE(head) << i;
      EXPECT_EQ(head->status(), 200) << i;
    }
    EXPECT_LE(serving.load().held_peak, config.memory_limit);
    EXPECT_LE(serving.load().connections, 3u);  // the stalled holders made room
  });
  if (!not_run.empty()) GTEST_SKIP() << not_run;
}

}  // namespace
}  // namespace vedided::http_server
