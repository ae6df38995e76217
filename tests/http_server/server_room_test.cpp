// Room for newcomers on a full server whose crowd is peers of one connection each, every one at an
// address of its own, trickling upload bodies a byte at a time: a phone's transfer that moves is
// never closed to make room, whether the phone itself asks for more connections or newcomers
// elsewhere do, and however it paces its reading. Each row fails its phone when the least
// advancing connection (by the time of its last byte) of the address that holds the most makes
// room. Peers come from loopback addresses of a private network namespace.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/http_server/server.h"
#include "serving.h"
#include "test_support/private_network.h"
#include "test_support/raw_client.h"

namespace vedided::http_server {
namespace {

using std::chrono::milliseconds;
using test::now;
using test::plain;
using test::Serving;
using test_support::get_request;
using test_support::kPatienceMs;
using test_support::RawClient;

constexpr const char* kPhone = "127.0.0.250";
constexpr uint64_t kTransfer = 16u << 20;   // each of the phone's uploads and downloads
constexpr uint64_t kUploadRate = 8u << 20;  // bytes a second
constexpr milliseconds kStall{2000};        // the server's stall time
constexpr milliseconds kPingEvery{250};     // the phone's pings and listings
constexpr int kTries = 6;                   // the phone's tries at each transfer

char pattern_at(uint64_t i) { return static_cast<char>((i * 7 + (i >> 10)) & 0xff); }

std::string pattern(uint64_t from, size_t n) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = pattern_at(from + i);
  return out;
}

// Says "ok" for a body that is the pattern byte for byte.
class PatternSink final : public BodySink {
 public:
  std::optional<Reply> write(const char* data, size_t size) override {
    for (size_t i = 0; i < size; ++i) same_ = same_ && data[i] == pattern_at(at_ + i);
    at_ += size;
    return std::nullopt;
  }
  Reply finish() override { return plain(same_ ? "ok" : "mismatch"); }
  Reply stalled() override { return plain("stalled"); }
  Reply malformed(const std::string&) override { return plain("malformed"); }

 private:
  uint64_t at_ = 0;
  bool same_ = true;
};

// The pattern's first `length` bytes, made as they go out.
class PatternSource final : public BodySource {
 public:
  explicit PatternSource(uint64_t length) : length_(length) {}
  Result<Pull> pull(std::string& out, size_t limit) override {
    if (at_ == length_) return Pull::kEnd;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(limit, length_ - at_));
    out += pattern(at_, n);
    at_ += n;
    return Pull::kData;
  }

 private:
  uint64_t length_;
  uint64_t at_ = 0;
};

Answer serve(const HttpRequest& request) {
  if (request.method == "POST") {
    Answer a;
    a.body = std::make_unique<PatternSink>();
    return a;
  }
  if (request.target == "/list") return now(plain(std::string(4096, 'l')));
  if (request.target != "/download") return now(plain("pong"));
  Reply reply;
  reply.status = 200;
  reply.headers = {{"Content-Type", "application/octet-stream"},
                   {"Content-Length", std::to_string(kTransfer)}};
  reply.add_empty_length = false;
  reply.stream = std::make_shared<PatternSource>(kTransfer);
  return now(std::move(reply));
}

std::string upload_head(uint64_t length) {
  return "POST /upload HTTP/1.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Peers of one connection each, at addresses of their own, that send a byte of an upload body
// on every tick; newcomers (from further addresses, trickling too) join at their own pace.
class TricklingCrowd {
 public:
  TricklingCrowd(uint16_t port, int peers) : port_(port) {
    for (int i = 0; i < peers; ++i) join("127.0.0." + std::to_string(2 + i));
  }
  ~TricklingCrowd() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // From now on, a byte from each every `every`, and a newcomer every `newcomer_every` (never
  // when zero).
  void start(milliseconds every, milliseconds newcomer_every) {
    thread_ = std::thread([this, every, newcomer_every] {
      auto next_newcomer = std::chrono::steady_clock::now() + newcomer_every;
      int newcomers = 0;
      while (!stop_) {
        std::this_thread::sleep_for(every);
        for (auto& peer : peers_) (void)peer->send("y");
        if (newcomer_every.count() > 0 && std::chrono::steady_clock::now() >= next_newcomer) {
          join("127.0.1." + std::to_string(1 + newcomers++ % 250));
          next_newcomer += newcomer_every;
        }
      }
    });
  }

 private:
  void join(const std::string& from) {
    peers_.push_back(std::make_unique<RawClient>(port_, 2000, from.c_str()));
    (void)peers_.back()->send(upload_head(1u << 30) + "x");
  }

  uint16_t port_;
  std::vector<std::unique_ptr<RawClient>> peers_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The phone's upload at its own pace: true when the server took every byte as sent.
bool upload_whole(uint16_t port) {
  RawClient phone(port, kPatienceMs, kPhone);
  if (!phone.send(upload_head(kTransfer))) return false;
  const auto begin = std::chrono::steady_clock::now();
  constexpr size_t kPiece = 64 * 1024;
  for (uint64_t sent = 0; sent < kTransfer; sent += kPiece) {
    if (!phone.send(pattern(sent, kPiece))) return false;
    std::this_thread::sleep_until(
        begin + std::chrono::microseconds((sent + kPiece) * 1000000 / kUploadRate));
  }
  auto stored = phone.read_response();
  return stored && stored->body == "ok";
}

// The phone's download, read `burst` bytes at a time with a pause after each: true when every
// byte came as the server made it.
bool download_whole(uint16_t port, size_t burst, milliseconds pause) {
  RawClient phone(port, kPatienceMs, kPhone, 128 * 1024);
  if (!phone.send(get_request("/download"))) return false;
  auto head = phone.read_response(/*head_only=*/true);
  if (!head || head->status() != 200) return false;
  std::string got;
  for (uint64_t at = 0; at < kTransfer; at += burst) {
    if (!phone.read_bytes(burst, got) || got != pattern(at, burst)) return false;
    std::this_thread::sleep_for(pause);
  }
  return true;
}

// The try (from 1) at which `transfer` finished; 0 when none of the phone's tries did.
int tries_to(const std::function<bool()>& transfer) {
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    if (transfer()) return attempt;
  }
  return 0;
}

struct Row {
  const char* name;
  int crowd;                    // peers, each at an address of its own
  milliseconds trickle_every;   // each sends a byte this often, within the stall time
  milliseconds newcomer_every;  // zero: none
  bool upload;                  // the phone's upload
  bool pings;                   // meanwhile, a ping and a listing on new connections
  size_t download_burst;        // zero: no download
  milliseconds download_pause;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class FullServer : public ::testing::TestWithParam<Row> {};

TEST_P(FullServer, APhonesMovingTransferIsNeverClosedToMakeRoom) {
  const Row row = GetParam();
  const std::string not_run = test_support::in_private_network([row] {
    ServerConfig config;
    config.max_connections = 128;
    config.max_connections_per_peer = 32;
    config.stall_after = kStall;
    config.memory_limit = size_t{64} << 20;
    Serving serving(serve, config);
    const uint16_t port = serving.port();
    TricklingCrowd crowd(port, row.crowd);
    ASSERT_TRUE(test::eventually(
        [&] { return serving.load().connections == static_cast<size_t>(row.crowd); }));
    crowd.start(row.trickle_every, row.newcomer_every);

    std::atomic<bool> done{false};
    std::atomic<int> pongs{0};
    std::thread pinger;
    if (row.pings) {
      pinger = std::thread([&] {
        while (!done) {
          for (const char* target : {"/ping", "/list"}) {
            RawClient phone(port, 5000, kPhone);
            if (!phone.send(get_request(target))) continue;
            auto r = phone.read_response();
            if (r && r->body == "pong") ++pongs;
          }
          std::this_thread::sleep_for(kPingEvery);
        }
      });
    }
    std::future<int> upload = std::async(std::launch::async, [&] {
      return row.upload ? tries_to([&] { return upload_whole(port); }) : -1;
    });
    const int download = row.download_burst == 0 ? -1 : tries_to([&] {
      return download_whole(port, row.download_burst, row.download_pause);
    });
    const int uploaded = upload.get();
    done = true;
    if (pinger.joinable()) pinger.join();

    if (row.upload) {
      EXPECT_GT(uploaded, 0) << "every upload of the phone was cut";
    }
    if (row.download_burst > 0) {
      EXPECT_GT(download, 0) << "every download of the phone was cut";
    }
    if (row.pings) {
      EXPECT_GT(pongs, 0) << "the phone's pings were never answered";
    }
  });
  if (!not_run.empty()) GTEST_SKIP() << not_run;
}

INSTANTIATE_TEST_SUITE_P(
    Crowds, FullServer,
    ::testing::Values(
        // The phone holds as many as any other address: its own pings must not take its upload.
        Row{"ThePhoneAsksForMoreWhileUploading", 127, milliseconds(500), milliseconds(0), true,
            true, 0, milliseconds(0)},
        // The phone holds the most: newcomers must not take its upload or its download.
        Row{"NewcomersWhileThePhoneUploadsAndDownloads", 126, milliseconds(500), milliseconds(250),
            true, false, 256 * 1024, milliseconds(25)},
        // Peers whose last byte is always more recent than that of a phone reading in bursts.
        Row{"NewcomersWhileThePhoneReadsInBursts", 126, milliseconds(100), milliseconds(250), false,
            false, 1u << 20, milliseconds(250)}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vedided::http_server
