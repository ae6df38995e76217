// The transfer server under load: a phone at an address of its own is still served while four
// addresses hold every connection or two hundred hold a mix of hostile ones; peers that ask for
// the manifest in turn and never read hold one copy of it between them while a phone elsewhere
// lists and uploads, and forty that never read a library that changes between their requests
// hold no more than the bound in all (peers from loopback addresses of a private network
// namespace); each manifest carries the time of its own request; and what the connections held
// goes back through the program's one hand-back of idle memory.
#include <poll.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/http_server/server.h"
#include "shell/memory_return.h"
#include "test_support/files.h"
#include "test_support/patience.h"
#include "test_support/private_network.h"
#include "test_support/raw_client.h"
#include "test_support/temp_dir.h"
#include "wifi_transfer/records.h"
#include "wifi_transfer/transfer_server.h"

namespace vedided::wifi {
namespace {

namespace stdfs = std::filesystem;
using test_support::eventually;
using test_support::get_request;
using test_support::kPatienceMs;
using test_support::put;
using test_support::RawClient;
using test_support::TempDir;

constexpr const char* kPhone = "127.0.0.250";

// A transfer server for `root` on a thread of its own, until the object goes.
class Served {
 public:
  Served(const stdfs::path& root, TransferServerConfig config) {
    runtime_ = std::make_shared<WifiRuntime>();
    runtime_->device = {"desk", "pc", "127.0.0.1", 7879, "windows", 1, {"push", "pull"}};
    runtime_->root = stdfs::canonical(root);
    runtime_->peers = std::make_shared<Locked<PeerCache>>();
    runtime_->running = std::make_shared<RunFlag>();
    runtime_->env = &fs::system_env();
    config.address = "127.0.0.1";
    config.port = 0;
    std::promise<const http_server::HttpServer*> bound;
    thread_ = std::thread([this, config, &bound] {
      bool told = false;
      run_transfer_server(runtime_, config, [&](const http_server::HttpServer& server) {
        told = true;
        bound.set_value(&server);
      });
      if (!told) bound.set_value(nullptr);
    });
    server_ = bound.get_future().get();
  }
  ~Served() {
    runtime_->running->stop();
    thread_.join();
  }
  bool ok() const { return server_ != nullptr; }
  std::uint16_t port() const { return server_->port(); }
  http_server::ServerLoad load() const { return server_->load(); }

 private:
  std::shared_ptr<WifiRuntime> runtime_;
  std::thread thread_;
  const http_server::HttpServer* server_ = nullptr;
};

// The server has closed the connection or answered on it (a refusal): it is readable at once.
bool answered_or_closed(RawClient& client) {
  pollfd p{client.fd(), POLLIN | POLLRDHUP, 0};
  return !client.connected() || ::poll(&p, 1, 0) != 0;
}

// The server has ended the connection (a reply's bytes may still wait before the end).
bool closed_by_server(RawClient& client) {
  pollfd p{client.fd(), POLLRDHUP, 0};
  return !client.connected() ||
         (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0);
}

std::string upload_head(const std::string& name, std::uint64_t length) {
  return "POST /upload/" + name +
         " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// One try of the phone: /ping, the manifest, a download and an upload, each on a connection of
// its own; true when all four are answered as they should be.
bool phone_served(std::uint16_t port, int attempt, std::size_t files_listed) {
  auto ask = [&](const std::string& request) -> std::optional<test_support::RawResponse> {
    RawClient phone(port, kPatienceMs, kPhone);
    if (!phone.connected() || !phone.send(request)) return std::nullopt;
    auto r = phone.read_response();
    if (!r || r->status() != 200) return std::nullopt;
    return r;
  };
  auto pong = ask(get_request("/ping"));
  if (!pong || pong->body != "pong") return false;
  auto listed = ask(get_request("/manifest"));
  if (!listed) return false;
  auto manifest = WifiSyncManifest::deserialize(listed->body);
  if (!manifest.ok() || manifest->files.size() < files_listed) return false;
  auto got = ask(get_request("/download/a.mp3"));
  if (!got || got->body != "audio") return false;
  const std::string name = "phone-" + std::to_string(attempt) + ".mp3";
  auto stored = ask(upload_head(name, 5) + "phone");
  return stored && stored->body == "OK";
}

// Raises the soft descriptor limit to the hard one; false when even that is below `need`.
bool descriptors_for(rlim_t need) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < need) return false;
  limit.rlim_cur = limit.rlim_max;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Four addresses each hold their bound of 32 with uploads that trickle, 128 in all: every
// connection of the server is taken. A phone at a fifth address still gets through, its every
// new connection taking the place of the least advancing upload of an address that holds the
// most, while the four fill their places again after each try.
TEST(CrowdedTransferServer, APhoneIsServedWhileFourAddressesHoldEveryConnection) {
  const std::string not_run = test_support::in_private_network([] {
    ASSERT_TRUE(descriptors_for(1024));
    TempDir library;
    put(library.path() / "a.mp3", "audio");
    TransferServerConfig config;
    Served served(library.path(), config);
    ASSERT_TRUE(served.ok());
    const char* addresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    std::vector<std::unique_ptr<RawClient>> uploads;
    int opened = 0;
    auto trickler = [&](const char* from) {
      auto client = std::make_unique<RawClient>(served.port(), 30000, from);
      (void)client->send(upload_head("t" + std::to_string(opened++) + ".mp3", 100000) + "ab");
      return client;
    };
    for (const char* from : addresses) {
      for (int i = 0; i < 32; ++i) uploads.push_back(trickler(from));
    }
    ASSERT_TRUE(eventually([&] { return served.load().connections == 128; }));

    int served_tries = 0;
    std::uint64_t taken = 0;  // uploads closed to make room for the phone
    for (int attempt = 0; attempt < 20; ++attempt) {
      // Each address opens again what it lost, and every upload moves one byte on.
      for (std::size_t i = 0; i < uploads.size(); ++i) {
        if (answered_or_closed(*uploads[i])) {
          ++taken;
          uploads[i] = trickler(addresses[i / 32]);
        } else {
          (void)uploads[i]->send("c");
        }
      }
      ASSERT_TRUE(eventually([&] { return served.load().connections == 128; })) << attempt;
      if (phone_served(served.port(), attempt, 1)) ++served_tries;
    }
    EXPECT_GE(served_tries, 19);
    EXPECT_GT(taken, 0u);
  });
  if (!not_run.empty()) GTEST_SKIP() << not_run;
}

// Two hundred addresses open 2,400 connections, a mix of idle ones, heads and upload bodies that
// trickle, manifests left unread and downloads read a little at a time, and go on opening more
// between the phone's tries. The phone at an address of its own is served.
TEST(CrowdedTransferServer, APhoneIsServedWhileTwoHundredAddressesCrowdIt) {
  const std::string not_run = test_support::in_private_network([] {
    if (!descriptors_for(4096)) GTEST_SKIP() << "the hard descriptor limit is below 4096";
    TempDir library;
    put(library.path() / "a.mp3", "audio");
    put(library.path() / "big.mp3", std::string(4u << 20, 'b'));
    TransferServerConfig config;
    Served served(library.path(), config);
    ASSERT_TRUE(served.ok());

    struct Peer {
      std::unique_ptr<RawClient> client;
      bool slow_reader = false;
    };
    std::vector<Peer> crowd;
    std::vector<std::string> from(200);
    for (int a = 0; a < 200; ++a) from[a] = "127.0.0." + std::to_string(10 + a);
    int opened = 0;
    auto open_one = [&] {
      const int i = opened++;
      Peer peer;
      const int kind = (i / 200) % 5;
      peer.client = std::make_unique<RawClient>(served.port(), 20000, from[i % 200].c_str(),
                                                kind >= 3 ? 4096 : 0);
      RawClient& c = *peer.client;
      switch (kind) {
        case 0:  // idle after one /ping
          if (c.send(get_request("/ping"))) (void)c.read_response();
          break;
        case 1:  // a head that trickles
          (void)c.send("GET /pi");
          break;
        case 2:  // an upload body that trickles
          (void)c.send(upload_head("m" + std::to_string(i) + ".mp3", 100000) + "ab");
          break;
        case 3:  // a manifest never read
          (void)c.send(get_request("/manifest"));
          break;
        case 4:  // a download read a little now and then
          (void)c.send(get_request("/download/big.mp3"));
          peer.slow_reader = true;
          break;
      }
      crowd.push_back(std::move(peer));
    };
    for (int i = 0; i < 2400; ++i) open_one();
    ASSERT_TRUE(eventually([&] { return served.load().connections == 128; }));

    int served_tries = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
      for (int i = 0; i < 100; ++i) open_one();
      for (Peer& peer : crowd) {
        if (!peer.slow_reader) continue;
        char bytes[1024];
        (void)::recv(peer.client->fd(), bytes, sizeof bytes, MSG_DONTWAIT);
      }
      ASSERT_TRUE(eventually([&] { return served.load().connections == 128; })) << attempt;
      if (phone_served(served.port(), attempt, 2)) ++served_tries;
    }
    EXPECT_GE(served_tries, 19);
    // The crowd did fill the server: most of it was closed to make room.
    std::size_t closed = 0;
    for (Peer& peer : crowd) closed += closed_by_server(*peer.client) ? 1 : 0;
    EXPECT_GT(closed, crowd.size() / 2);
  });
  if (!not_run.empty()) GTEST_SKIP() << not_run;
}

// A library whose every entry is long (a deep folder of long names), so that its manifest is far
// larger than what sockets take in: about 6 KB a file.
std::size_t make_wide_library(const stdfs::path& root, std::size_t files = 1800) {
  stdfs::path deep = root;
  for (int level = 0; level < 14; ++level) deep /= std::string(200, static_cast<char>('a' + level));
  stdfs::create_directories(deep);
  for (std::size_t i = 0; i < files; ++i) put(deep / ("track-" + std::to_string(i) + ".mp3"), "");
  return files;
}

// The size of a manifest that the phone asks for and reads whole; 0 when none comes.
std::size_t manifest_read_whole(std::uint16_t port) {
  RawClient phone(port, kPatienceMs, kPhone);
  if (!phone.send(get_request("/manifest"))) return 0;
  auto whole = phone.read_response();
  return whole ? whole->body.size() : 0;
}

// Eight peers at addresses of their own ask for the manifest one after another and never read
// it: while the library is unchanged they hold one copy between them, by the server's own
// account, and a phone at another address meanwhile lists, uploads and pings.
TEST(CrowdedTransferServer, PeersAskingInTurnNeverReadingHoldOneManifest) {
  const std::string not_run = test_support::in_private_network([] {
    TempDir library;
    const std::size_t files = make_wide_library(library.path());
    TransferServerConfig config;
    config.memory_limit = std::size_t{48} << 20;  // below what eight copies would take
    Served served(library.path(), config);
    ASSERT_TRUE(served.ok());

    const std::size_t manifest_size = manifest_read_whole(served.port());
    ASSERT_GE(manifest_size, std::size_t{8} << 20);
    ASSERT_TRUE(eventually([&] { return served.load().held_bytes < 64 * 1024; }));
    const std::size_t before = served.load().held_bytes;

    std::vector<std::unique_ptr<RawClient>> unread;
    for (int i = 0; i < 8; ++i) {
      const std::string from = "127.0.0." + std::to_string(20 + i);
      unread.push_back(std::make_unique<RawClient>(served.port(), kPatienceMs, from.c_str(), 4096));
      ASSERT_TRUE(unread.back()->send(get_request("/manifest")));
      auto head = unread.back()->read_response(/*head_only=*/true);
      ASSERT_TRUE(head) << i;
      EXPECT_EQ(head->header("Content-Length"), std::to_string(manifest_size)) << i;
    }
    const std::size_t held = served.load().held_bytes;
    EXPECT_GE(held, before + manifest_size / 2);  // the unread copy is held
    EXPECT_LE(held, before + manifest_size + 8 * 16 * 1024) << "bytes held by eight unread peers";

    // The phone meanwhile: its own manifest, an upload, a ping.
    RawClient phone(served.port(), kPatienceMs, kPhone);
    ASSERT_TRUE(phone.send(get_request("/manifest")));
    auto listed = phone.read_response();
    ASSERT_TRUE(listed);
    auto manifest = WifiSyncManifest::deserialize(listed->body);
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_EQ(manifest->files.size(), files);
    ASSERT_TRUE(phone.send(upload_head("from-phone.mp3", 5) + "phone"));
    auto stored = phone.read_response();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->body, "OK");
    EXPECT_EQ(test_support::slurp(library.path() / "from-phone.mp3"), "phone");
    ASSERT_TRUE(phone.send(get_request("/ping")));
    auto pong = phone.read_response();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->body, "pong");
  });
  if (!not_run.empty()) GTEST_SKIP() << not_run;
}

// Forty peers at addresses of their own each change the library (an upload of one byte) and then
// ask for the manifest and never read it, so that each would hold a listing of its own: the bytes
// held in all stay within the bound, the stalled holders closing to make room, and a phone at
// another address meanwhile lists (its own upload changing the library too), downloads and
// uploads.
TEST(CrowdedTransferServer, FortyAddressesNeverReadingAChangingLibraryStayWithinTheBound) {
  const std::string not_run = test_support::in_private_network([] {
    TempDir library;
    put(library.path() / "a.mp3", "audio");
    const std::size_t files = make_wide_library(library.path(), 1000) + 1;
    TransferServerConfig config;
    config.memory_limit = std::size_t{24} << 20;  // four listings, where forty would be held
    config.stall_after = std::chrono::milliseconds(300);
    Served served(library.path(), config);
    ASSERT_TRUE(served.ok());

    // More than a socket takes in.
    ASSERT_GE(manifest_read_whole(served.port()), std::size_t{5} << 20);

    std::vector<std::unique_ptr<RawClient>> unread;
    for (int i = 0; i < 40; ++i) {
      const std::string from = "127.0.0." + std::to_string(20 + i);
      RawClient uploader(served.port(), kPatienceMs, from.c_str());
      ASSERT_TRUE(uploader.send(upload_head("peer-" + std::to_string(i) + ".mp3", 1) + "p"));
      auto stored = uploader.read_response();
      ASSERT_TRUE(stored) << i;
      ASSERT_EQ(stored->body, "OK") << i;
      unread.push_back(std::make_unique<RawClient>(served.port(), kPatienceMs, from.c_str(), 4096));
      ASSERT_TRUE(unread.back()->send(get_request("/manifest")));
      auto head = unread.back()->read_response(/*head_only=*/true);
      ASSERT_TRUE(head) << i;
      EXPECT_EQ(head->status(), 200) << i;
    }
    // The phone's second try lists after its own first upload.
    EXPECT_TRUE(phone_served(served.port(), 0, files + 40));
    EXPECT_TRUE(phone_served(served.port(), 1, files + 41));
    // A listing grows by a short entry with each upload: its size passes the largest so far by
    // that much at most.
    EXPECT_LE(served.load().held_peak, config.memory_limit + 64 * 1024);
  });
  if (!not_run.empty()) GTEST_SKIP() << not_run;
}

// A manifest held unread lends neither its time nor a copy of its own to the next: one asked for
// once the clock has moved past the first carries the time of its own request, while the two
// share the listing's bytes.
TEST(TransferServerManifest, EachManifestCarriesTheTimeOfItsOwnRequest) {
  TempDir library;
  make_wide_library(library.path());
  Served served(library.path(), TransferServerConfig());
  ASSERT_TRUE(served.ok());
  RawClient unread(served.port(), kPatienceMs, nullptr, 4096);
  ASSERT_TRUE(unread.send(get_request("/manifest")));
  auto head = unread.read_response(/*head_only=*/true);
  ASSERT_TRUE(head);
  const std::size_t size = std::stoull(head->header("Content-Length").value_or("0"));
  ASSERT_GE(size, std::size_t{8} << 20);
  const std::uint64_t first_seen = now_millis();
  while (now_millis() <= first_seen) std::this_thread::yield();

  const std::uint64_t asked = now_millis();
  RawClient reader(served.port());
  ASSERT_TRUE(reader.send(get_request("/manifest")));
  auto listed = reader.read_response();
  const std::uint64_t answered = now_millis();
  ASSERT_TRUE(listed);
  auto manifest = WifiSyncManifest::deserialize(listed->body);
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  EXPECT_GE(manifest->generated_at, asked);
  EXPECT_LE(manifest->generated_at, answered);
  EXPECT_LT(served.load().held_peak, size + size / 2);  // one copy of the listing for both
}

// The bytes of a large manifest, once sent, are let go, and the hand-back given in the config
// (the dispatcher's, in the program) is asked for: no hand-back of the server's own.
TEST(TransferServerMemory, HeldBytesLetGoAskTheProgramsHandBack) {
  TempDir library;
  make_wide_library(library.path());
  std::mutex mutex;
  std::condition_variable changed;
  int waits = 0;
  shell::MemoryReturn::Options options;
  options.timer = [&](std::chrono::milliseconds, std::function<void()>) {
    std::lock_guard<std::mutex> lock(mutex);
    ++waits;
    changed.notify_all();
  };
  TransferServerConfig config;
  config.memory_return = std::make_shared<shell::MemoryReturn>(options);
  Served served(library.path(), config);
  ASSERT_TRUE(served.ok());
  RawClient phone(served.port());
  ASSERT_TRUE(phone.send(get_request("/manifest")));
  auto listed = phone.read_response();
  ASSERT_TRUE(listed);
  EXPECT_GE(listed->body.size(), std::size_t{8} << 20);
  std::unique_lock<std::mutex> lock(mutex);
  EXPECT_TRUE(changed.wait_for(lock, test_support::kPatience, [&] { return waits > 0; }));
}

}  // namespace
}  // namespace vedided::wifi
