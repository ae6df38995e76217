// Room for the rightful client under every crowd at once, with the server core configured as each
// of the program's two servers: the media server (one page on this machine, whose requests carry
// the run's secret, and a bound of 64) and the transfer server (a phone at an address of its own,
// 128 in all and 32 from one address). For each row the client's requests and transfers all
// finish, byte for byte, and none of its moving transfers is cut (counted: it must be zero); a
// request is tried again only when refused at the door (503 before any byte of it was taken).
// Peers come from loopback addresses of a private network namespace; every row is bounded in
// connections, reopenings and time.
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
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

constexpr uint64_t kTransfer = 8u << 20;    // each of the client's uploads and downloads
constexpr uint64_t kUploadRate = 4u << 20;  // bytes a second
constexpr uint64_t kCrowdDownload = 64u << 20;
constexpr size_t kManifest = 12u << 20;  // a listing larger than a socket takes in, of a library
                                         // that changes between requests
constexpr int kRequests = 10;            // the client's short requests, each on a new connection
constexpr int kDoorTries = 50;           // a request refused at the door is tried this often
constexpr size_t kReopenPerTick = 20;    // the crowd opens again at most this many a tick
constexpr milliseconds kTick{100};
constexpr const char* kSecret = "0123456789abcdef0123456789abcdef";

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

// `length` bytes made as they go out: the pattern's (the client's downloads, checked byte for
// byte), or one letter, made as cheaply as a file is sent (the crowd's, whose bytes nobody checks
// and which must not cost the serving thread more than the server's own work).
class MadeSource final : public BodySource {
 public:
  MadeSource(uint64_t length, bool patterned) : length_(length), patterned_(patterned) {}
  Result<Pull> pull(std::string& out, size_t limit) override {
    if (at_ == length_) return Pull::kEnd;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(limit, length_ - at_));
    if (patterned_) {
      out += pattern(at_, n);
    } else {
      out.append(n, 'b');
    }
    at_ += n;
    return Pull::kData;
  }

 private:
  uint64_t length_;
  bool patterned_;
  uint64_t at_ = 0;
};

Reply streamed_reply(uint64_t length, std::shared_ptr<BodySource> source) {
  Reply reply;
  reply.status = 200;
  reply.headers = {{"Content-Type", "application/octet-stream"},
                   {"Content-Length", std::to_string(length)}};
  reply.add_empty_length = false;
  reply.stream = std::move(source);
  return reply;
}

// The server under test, set up as one of the program's servers. With a secret, only targets
// under "/{secret}" are the client's (is_client) and others get a bare 404, as at the media
// server; the routes below the secret are the same for both.
struct Profile {
  const char* name;
  bool media;
};

ServerConfig config_of(const Profile& profile) {
  ServerConfig config;
  if (profile.media) {
    config.head_deadline = std::chrono::seconds(10);
    config.worker_threads = 1;
    config.quick_threads = 1;
    config.max_connections = 64;
    config.max_connections_per_peer = 64;
    config.memory_limit = size_t{16} << 20;
    config.is_client = [](const HttpRequest& request) {
      return request.target.starts_with("/" + std::string(kSecret) + "/");
    };
  } else {
    config.head_deadline = std::chrono::seconds(5);
    config.keep_alive_idle = std::chrono::seconds(30);
    config.body_idle = std::chrono::seconds(60);
    config.slow_reader_window = std::chrono::seconds(120);
    config.slow_reader_min_bytes = 64 * 1024;
    config.worker_threads = 4;
    config.quick_threads = 2;
    config.max_connections = 128;
    config.max_connections_per_peer = 32;
    config.memory_limit = size_t{64} << 20;
  }
  config.stall_after = milliseconds(3000);
  return config;
}

Handler handler_of(const Profile& profile) {
  return [media = profile.media](const HttpRequest& request) {
    std::string_view target = request.target;
    if (media) {
      const std::string prefix = "/" + std::string(kSecret);
      if (!target.starts_with(prefix + "/")) {
        Reply none;
        none.status = 404;
        return now(std::move(none));
      }
      target.remove_prefix(prefix.size());
    }
    if (request.method == "POST") {
      Answer a;
      a.body = std::make_unique<PatternSink>();
      return a;
    }
    if (target.starts_with("/download/")) {
      // The client's download of the length its target names.
      const uint64_t length = std::stoull(std::string(target.substr(10)));
      return now(streamed_reply(length, std::make_shared<MadeSource>(length, true)));
    }
    if (target == "/big") {
      return now(
          streamed_reply(kCrowdDownload, std::make_shared<MadeSource>(kCrowdDownload, false)));
    }
    if (target == "/list") return now(plain(pattern(0, 4096)));
    if (target == "/manifest") {
      // Each listing its own: the library changed since the last.
      Answer a;
      a.work = [] { return plain(std::string(kManifest, 'm')); };
      return a;
    }
    return now(plain("pong"));
  };
}

// What a crowd's connection does, a tick at a time.
enum class Kind {
  kIdle,      // one /ping, then nothing
  kHead,      // a head that drips a byte a tick
  kTrickle,   // an upload body of a byte every `trickle_every`
  kUnread,    // a large download never read, small receive buffer
  kSlowRead,  // a large download read 1 KiB a tick, small receive buffer
  kBursts,    // a large download read 256 KiB at a time, once a second: it moves
  kMover,     // an upload body of 20 KiB at once, then about 30 KB/s: just enough to move
  kManifest,  // a listing never read, small receive buffer
  kZeroByte,  // sends nothing, and goes after kZeroByteLife to come again a tick later
  kLeaving,   // kMover's pace, an upload of 24 to 136 KiB (by the member's place, so that they
              // end at different times); once answered it goes, to come again a tick later
};

constexpr milliseconds kZeroByteLife{500};

uint64_t leaving_upload(size_t member) { return (24 + 16 * (member % 8)) * 1024; }

struct Group {
  Kind kind;
  int connections;
  int addresses;  // spread over this many; one: the client's own host (the page's, at the media
                  // server), or one address of its own at the transfer server
};

// What the client does beside the crowd: its short requests and its transfers (a download, and an
// upload at the transfer server), or an upload alone, or its downloads alone (the row's number of
// them at once), holding nothing else meanwhile.
enum class Work { kEverything, kUploadAlone, kDownloadsAlone };

struct Row {
  const char* name;
  std::vector<Group> crowd;
  milliseconds trickle_every{500};
  // A trickling newcomer from a further address this often (several a tick when shorter); zero:
  // none.
  milliseconds newcomer_every{0};
  size_t download_burst = 256 * 1024;
  milliseconds download_pause{25};
  milliseconds upload_pause{0};  // the client's, between "100 Continue" and its body
  // Every this long the crowd's next address leaves (its connections close) and a further one
  // joins with as many; zero: the addresses stay.
  milliseconds rotate_every{0};
  Work work = Work::kEverything;
  int downloads = 1;  // the client's downloads at once, with Work::kDownloadsAlone
  uint64_t download_length = kTransfer;
  // The client's download stops being read for `download_stop_for` once this many bytes came;
  // zero: it never stops.
  uint64_t download_stop_at = 0;
  milliseconds download_stop_for{0};
  int most_newcomers = 400;  // newcomers in all
};

void PrintTo(const Profile& profile, std::ostream* out) { *out << profile.name; }
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::string address(int n) {
  return "127.1." + std::to_string(n / 250) + "." + std::to_string(1 + n % 250);
}

std::string upload_head(const std::string& prefix, uint64_t length, bool expect_continue) {
  return "POST " + prefix +
         "/upload HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) +
         (expect_continue ? "\r\nExpect: 100-continue" : "") + "\r\n\r\n";
}

// The crowd of a row: its connections, all opened at once, then (once started) acting and opened
// again when the server closes them (at most kReopenPerTick a tick), on a thread of their own
// until the object goes.
class Crowd {
 public:
  Crowd(uint16_t port, const Row& row, const std::string& client_host)
      : port_(port), row_(row), client_host_(client_host) {
    int next_address = 0;
    for (const Group& group : row.crowd) {
      std::vector<std::string> from;
      if (group.addresses == 1) {
        from.push_back(client_host_.empty() ? address(next_address++) : client_host_);
      } else {
        for (int a = 0; a < group.addresses; ++a) from.push_back(address(next_address++));
      }
      for (int i = 0; i < group.connections; ++i) {
        members_.push_back(Member{group.kind, from[static_cast<size_t>(i) % from.size()]});
        members_.back().upload = leaving_upload(members_.size());
        open(members_.back());
      }
      addresses_.insert(addresses_.end(), from.begin(), from.end());
    }
    fresh_ = next_address;
  }
  ~Crowd() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // From now on the crowd acts and opens again what the server closed.
  void start() {
    thread_ = std::thread([this] { act(); });
  }
  uint64_t reopened() const { return reopened_; }

 private:
  struct Member {
    Kind kind;
    std::string from;
    std::unique_ptr<RawClient> client{};
    std::chrono::steady_clock::time_point next_act{};
    std::chrono::steady_clock::time_point opened{};
    uint64_t upload = 0;  // a kLeaving upload's body
    uint64_t sent = 0;    // of that
  };

  static bool closed_by_server(RawClient& client) {
    pollfd p{client.fd(), POLLRDHUP, 0};
    return !client.connected() ||
           (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0);
  }
  static void send_now(RawClient& client, const std::string& bytes) {
    (void)::send(client.fd(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  static void read_now(RawClient& client, size_t most) {
    char chunk[65536];
    while (most > 0) {
      const ssize_t n = ::recv(client.fd(), chunk, std::min(most, sizeof chunk), MSG_DONTWAIT);
      if (n <= 0) return;
      most -= static_cast<size_t>(n);
    }
  }

  void open(Member& m) {
    const bool small =
        m.kind == Kind::kUnread || m.kind == Kind::kSlowRead || m.kind == Kind::kManifest;
    m.client = std::make_unique<RawClient>(port_, 2000, m.from.c_str(), small ? 4096 : 0);
    m.next_act = std::chrono::steady_clock::now();
    m.opened = m.next_act;
    m.sent = 0;
    // The crowd does not know the media server's secret: its targets are the bare routes.
    RawClient& c = *m.client;
    switch (m.kind) {
      case Kind::kIdle:
        send_now(c, get_request("/ping"));
        break;
      case Kind::kHead:
        send_now(c, "GET /pi");
        break;
      case Kind::kTrickle:
        send_now(c, upload_head("", 1u << 30, false) + "x");
        break;
      case Kind::kUnread:
      case Kind::kSlowRead:
      case Kind::kBursts:
        send_now(c, get_request("/big"));
        break;
      case Kind::kMover:
        send_now(c, upload_head("", 1u << 30, false) + pattern(0, 20 * 1024));
        break;
      case Kind::kManifest:
        send_now(c, get_request("/manifest"));
        break;
      case Kind::kZeroByte:
        break;
      case Kind::kLeaving:
        send_now(c, upload_head("", m.upload, false) + pattern(0, 20 * 1024));
        m.sent = 20 * 1024;
        break;
    }
  }

  // The member goes by itself (its connection closes from its side); it comes again a tick later.
  static void leave(Member& m, std::chrono::steady_clock::time_point at) {
    m.client.reset();
    m.next_act = at + kTick;
  }

  void act_on(Member& m, std::chrono::steady_clock::time_point at) {
    RawClient& c = *m.client;
    switch (m.kind) {
      case Kind::kIdle:
      case Kind::kUnread:
      case Kind::kManifest:
        return;
      case Kind::kHead:
        return send_now(c, "n");
      case Kind::kTrickle:
        if (at < m.next_act) return;
        m.next_act = at + row_.trickle_every;
        return send_now(c, "y");
      case Kind::kSlowRead:
        return read_now(c, 1024);
      case Kind::kBursts:
        if (at < m.next_act) return;
        m.next_act = at + std::chrono::seconds(1);
        return read_now(c, 256 * 1024);
      case Kind::kMover:
        return send_now(c, pattern(0, 3000));
      case Kind::kZeroByte:
        if (at - m.opened >= kZeroByteLife) leave(m, at);
        return;
      case Kind::kLeaving: {
        if (m.sent < m.upload) {
          const size_t n = static_cast<size_t>(std::min<uint64_t>(3000, m.upload - m.sent));
          send_now(c, pattern(m.sent, n));
          m.sent += n;
          return;
        }
        pollfd p{c.fd(), POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) leave(m, at);  // answered
        return;
      }
    }
  }

  // The next address leaves and a further one joins with as many connections.
  void rotate(std::chrono::steady_clock::time_point at) {
    if (addresses_.empty()) return;
    std::string& leaving = addresses_[rotated_++ % addresses_.size()];
    const std::string joining = address(fresh_++);
    for (Member& m : members_) {
      if (m.from != leaving) continue;
      leave(m, at);
      m.from = joining;
    }
    leaving = joining;
  }

  void act() {
    auto next_newcomer = std::chrono::steady_clock::now() + row_.newcomer_every;
    auto next_rotation = std::chrono::steady_clock::now() + row_.rotate_every;
    int newcomers = 0;
    while (!stop_) {
      std::this_thread::sleep_for(kTick);
      const auto at = std::chrono::steady_clock::now();
      if (row_.rotate_every.count() > 0 && at >= next_rotation) {
        rotate(at);
        next_rotation += row_.rotate_every;
      }
      size_t reopened = 0;
      for (Member& m : members_) {
        if (m.client && !closed_by_server(*m.client)) {
          act_on(m, at);
        } else if (reopened < kReopenPerTick && (m.client || at >= m.next_act)) {
          ++reopened;
          open(m);
        }
      }
      reopened_ += reopened;
      // Several a tick when they come more often than that.
      while (row_.newcomer_every.count() > 0 && at >= next_newcomer &&
             newcomers < row_.most_newcomers) {
        members_.push_back(Member{Kind::kTrickle, address(fresh_++)});
        open(members_.back());
        ++newcomers;
        next_newcomer += row_.newcomer_every;
      }
    }
  }

  uint16_t port_;
  const Row& row_;
  std::string client_host_;
  std::vector<Member> members_;
  std::vector<std::string> addresses_;  // the crowd's own, in the order they leave
  size_t rotated_ = 0;
  int fresh_ = 0;  // the next address no member has had
  std::atomic<uint64_t> reopened_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// What became of the client's requests and transfers.
struct Tally {
  std::atomic<int> done{0};
  std::atomic<int> failed{0};  // answered wrongly, or closed before an answer without a refusal
  std::atomic<int> cut{0};     // a transfer that had begun to move and did not come whole
  std::atomic<int> door{0};    // refusals at the door, each tried again
};

bool refused_at_door(const std::optional<test_support::RawResponse>& r) {
  return r && r->status() == 503 && r->body.empty();
}

enum class Outcome { kRefusedAtDoor, kDone, kFailed, kCut };

// Runs `once` again after each refusal at the door (kDoorTries times at most; then it failed)
// and counts how it ended.
template <typename Once>
void at_the_door(Tally& tally, Once once) {
  for (int attempt = 0; attempt < kDoorTries; ++attempt) {
    switch (once()) {
      case Outcome::kRefusedAtDoor:
        ++tally.door;
        std::this_thread::sleep_for(milliseconds(20));
        continue;
      case Outcome::kDone:
        ++tally.done;
        return;
      case Outcome::kFailed:
        ++tally.failed;
        return;
      case Outcome::kCut:
        ++tally.cut;
        return;
    }
  }
  ++tally.failed;
}

// The client: its address and the prefix of its targets.
struct Client {
  uint16_t port;
  const char* from;
  std::string prefix;

  // A short request on a new connection.
  void ask(const std::string& target, const std::string& expected, Tally& tally) const {
    at_the_door(tally, [&] {
      RawClient phone(port, kPatienceMs, from);
      auto r = phone.send(get_request(prefix + target)) ? phone.read_response() : std::nullopt;
      if (refused_at_door(r)) return Outcome::kRefusedAtDoor;
      return r && r->status() == 200 && r->body == expected ? Outcome::kDone : Outcome::kFailed;
    });
  }

  // The row's download, read `burst` bytes at a time with a pause after each, and once for the
  // row's stop.
  void download(const Row& row, Tally& tally) const {
    at_the_door(tally, [&] {
      const uint64_t length = row.download_length;
      RawClient phone(port, kPatienceMs, from, 128 * 1024);
      auto head = phone.send(get_request(prefix + "/download/" + std::to_string(length)))
                      ? phone.read_response(/*head_only=*/true)
                      : std::nullopt;
      if (refused_at_door(head)) return Outcome::kRefusedAtDoor;
      if (!head || head->status() != 200) return Outcome::kFailed;
      std::string got;
      bool stopped = row.download_stop_at == 0;
      for (uint64_t at = 0; at < length; at += row.download_burst) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(row.download_burst, length - at));
        if (!phone.read_bytes(n, got) || got != pattern(at, n)) return Outcome::kCut;
        std::this_thread::sleep_for(row.download_pause);
        if (!stopped && at + n >= row.download_stop_at) {
          stopped = true;
          std::this_thread::sleep_for(row.download_stop_for);
        }
      }
      return Outcome::kDone;
    });
  }

  // An upload at kUploadRate. The body follows the server's "100 Continue" after `pause`: a 503
  // before it is a refusal at the door; anything but the stored answer after it is a cut.
  void upload(milliseconds pause, Tally& tally) const {
    at_the_door(tally, [&] {
      RawClient phone(port, kPatienceMs, from);
      auto go = phone.send(upload_head(prefix, kTransfer, true))
                    ? phone.read_response(/*head_only=*/true)
                    : std::nullopt;
      if (go && go->status() == 503) return Outcome::kRefusedAtDoor;
      if (!go || go->status() != 100) return Outcome::kFailed;
      std::this_thread::sleep_for(pause);
      const auto begin = std::chrono::steady_clock::now();
      constexpr size_t kPiece = 64 * 1024;
      for (uint64_t sent = 0; sent < kTransfer; sent += kPiece) {
        if (!phone.send(pattern(sent, kPiece))) return Outcome::kCut;
        std::this_thread::sleep_until(
            begin + std::chrono::microseconds((sent + kPiece) * 1000000 / kUploadRate));
      }
      auto stored = phone.read_response();
      return stored && stored->body == "ok" ? Outcome::kDone : Outcome::kCut;
    });
  }
};

// Raises the soft descriptor limit to the hard one; false when even that is below `need`.
bool descriptors_for(rlim_t need) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < need) return false;
  limit.rlim_cur = limit.rlim_max;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// The connections that wait in the accept queue of the listening socket on `port`, as the
// system lists it (the receive queue of a listening socket is its accept queue).
size_t waiting_to_be_accepted(uint16_t port) {
  std::FILE* table = std::fopen("/proc/self/net/tcp", "r");
  if (table == nullptr) return 0;
  char line[512];
  size_t waiting = 0;
  while (std::fgets(line, sizeof line, table) != nullptr) {
    unsigned local_port = 0;
    unsigned state = 0;
    unsigned long sent = 0;
    unsigned long received = 0;
    if (std::sscanf(line, " %*u: %*8x:%x %*8x:%*x %x %lx:%lx", &local_port, &state, &sent,
                    &received) == 4 &&
        local_port == port && state == 0x0A) {
      waiting += received;
    }
  }
  std::fclose(table);
  return waiting;
}

class FullServer : public ::testing::TestWithParam<std::tuple<Profile, Row>> {};

TEST_P(FullServer, TheClientsWorkFinishesAndNoneOfItsMovingTransfersIsCut) {
  const Profile profile = std::get<0>(GetParam());
  const Row row = std::get<1>(GetParam());
  const std::string not_run = test_support::in_private_network([&] {
    ASSERT_TRUE(descriptors_for(4096)) << "the hard descriptor limit is below 4096";
    const ServerConfig config = config_of(profile);
    Serving serving(handler_of(profile), config);
    const Client client{serving.port(), profile.media ? "127.0.0.1" : "127.0.0.250",
                        profile.media ? "/" + std::string(kSecret) : ""};
    Crowd crowd(serving.port(), row, profile.media ? client.from : "");
    // The server has taken in the crowd's first rush (none of it waits to be accepted, and what
    // the server holds and refused stays the same over a tick) before the crowd acts and the
    // client comes. A serving thread that had no turn for a tick leaves the rush waiting.
    ServerLoad last = serving.load();
    ASSERT_TRUE(test::eventually([&] {
      std::this_thread::sleep_for(kTick);
      const ServerLoad load = serving.load();
      const bool settled = load.connections == last.connections && load.refused == last.refused &&
                           waiting_to_be_accepted(serving.port()) == 0;
      last = load;
      return settled;
    }));
    const bool full = last.connections == config.max_connections || last.refused > 0;
    crowd.start();

    Tally tally;
    // The page plays (a download read on) and seeks or resumes (new requests); the phone
    // uploads and downloads while it pings and lists.
    const bool uploads = !profile.media && row.work != Work::kDownloadsAlone;
    const int downloads = row.work == Work::kUploadAlone      ? 0
                          : row.work == Work::kDownloadsAlone ? row.downloads
                                                              : 1;
    const bool asks = row.work == Work::kEverything;
    std::future<void> upload = std::async(std::launch::async, [&] {
      if (uploads) client.upload(row.upload_pause, tally);
    });
    std::vector<std::future<void>> download;
    for (int i = 0; i < downloads; ++i) {
      download.push_back(std::async(std::launch::async, [&] { client.download(row, tally); }));
    }
    for (int i = 0; asks && i < kRequests; ++i) {
      client.ask("/ping", "pong", tally);
      client.ask("/list", pattern(0, 4096), tally);
      std::this_thread::sleep_for(kTick);
    }
    upload.get();
    for (std::future<void>& each : download) each.get();

    const int expected = (asks ? 2 * kRequests : 0) + downloads + (uploads ? 1 : 0);
    EXPECT_EQ(tally.cut, 0) << "moving transfers of the client cut";
    EXPECT_EQ(tally.failed, 0) << "requests answered wrongly or closed unanswered";
    EXPECT_EQ(tally.done, expected);
    // The crowd pressed: it filled the server (once settled, or still at the end: on a loaded
    // machine a tick may pass before the server has taken all of the first rush in), or the
    // server closed or refused some of it, or it held half the bytes the server may hold.
    const ServerLoad load = serving.load();
    EXPECT_TRUE(full || load.connections >= config.max_connections ||
                crowd.reopened() + load.refused > 0 || load.held_peak >= config.memory_limit / 2);
    std::printf("refusals at the door, each tried again: %d\n", tally.door.load());
    std::fflush(stdout);
  });
  if (!not_run.empty()) GTEST_SKIP() << not_run;
}

std::vector<Group> mixed(int connections, int addresses) {
  const int each = connections / 5;
  return {{Kind::kIdle, each, addresses},
          {Kind::kHead, each, addresses},
          {Kind::kTrickle, each, addresses},
          {Kind::kUnread, each, addresses},
          {Kind::kSlowRead, each, addresses}};
}

const std::vector<Row>& rows() {
  static const std::vector<Row> all = {
      Row{"OneAddressWith2400Hostile", mixed(2400, 1)},
      Row{"FourAddressesTrickling", {{Kind::kTrickle, 128, 4}}},
      Row{"TwoHundredAddressesMixed", mixed(2400, 200)},
      // Each address one connection, a byte every 2.5 s, newcomers from further ones;
      // the client holds two connections (its transfers) and opens more.
      Row{"OneTwentySevenAddressesTricklingSlowly",
          {{Kind::kTrickle, 127, 127}},
          milliseconds(2500),
          milliseconds(250)},
      Row{"OneTwentySevenAddressesTrickling", {{Kind::kTrickle, 127, 127}}},
      // Peers whose last byte is always more recent than that of a client reading in bursts.
      Row{"TricklersAndNewcomersWhileTheClientReadsInBursts",
          {{Kind::kTrickle, 126, 126}},
          milliseconds(100),
          milliseconds(250),
          1u << 20,
          milliseconds(250)},
      Row{"BurstyDownloads",
          {{Kind::kBursts, 128, 4}},
          milliseconds(500),
          milliseconds(0),
          1u << 20,
          milliseconds(250)},
      Row{"FourAddressesMovingJustEnough", {{Kind::kMover, 128, 4}}},
      Row{"ThirtyTwoAddressesMovingJustEnough", {{Kind::kMover, 128, 32}}},
      Row{"LocalStalledAndDripping240", {{Kind::kHead, 120, 1}, {Kind::kUnread, 120, 1}}},
      Row{"UnreadManifestsOfAChangingLibrary", {{Kind::kManifest, 40, 40}}},
      // Each address one upload moving just enough, going once it is answered and coming
      // again: every share is one, below the client's transfers.
      Row{"OneTwentySevenAddressesMoving", {{Kind::kLeaving, 127, 127}}},
      Row{"OneTwentySevenAddressesReopeningZeroByteConnections", {{Kind::kZeroByte, 127, 127}}},
      // Trickling newcomers from further addresses every tick, while the client's upload
      // waits a while after "100 Continue" before its body. Twenty newcomers at most: with the
      // crowd's four addresses and the client's, a share stays above five places, so that the
      // client's (its transfers, a request, and the last one whose close the server may not have
      // seen yet) stay within it whatever the timing, while each crowding address is far above.
      Row{.name = "FourAddressesMovingJustEnoughWithNewcomers",
          .crowd = {{Kind::kMover, 128, 4}},
          .newcomer_every = milliseconds(100),
          .upload_pause = milliseconds(250),
          .most_newcomers = 20},
      Row{"AddressesLeavingAndJoining",
          {{Kind::kMover, 128, 32}},
          milliseconds(500),
          milliseconds(0),
          256 * 1024,
          milliseconds(25),
          milliseconds(0),
          milliseconds(500)},
      // The phone's upload alone, its body 0.2 s after the server's "100 Continue", beside four
      // addresses that move, far above their share, and newcomers from further ones every tick.
      // Twenty newcomers at most, as above: the four stay far above their share however long
      // the row takes (endless newcomers that stay would bring them within it in time).
      Row{.name = "TheUploadAloneWaitingAfterContinueBesideFourAddressesMovingWithNewcomers",
          .crowd = {{Kind::kMover, 128, 4}},
          .newcomer_every = milliseconds(100),
          .upload_pause = milliseconds(200),
          .work = Work::kUploadAlone,
          .most_newcomers = 20},
      // The phone's download alone, not read for 4 s after 10 MiB, beside the same crowd: it is
      // stalled while four addresses hold far more than their share.
      Row{.name = "TheDownloadAloneStoppingFourSecondsBesideFourAddressesMovingWithNewcomers",
          .crowd = {{Kind::kMover, 128, 4}},
          .newcomer_every = milliseconds(100),
          .work = Work::kDownloadsAlone,
          .download_length = 16u << 20,
          .download_stop_at = 10u << 20,
          .download_stop_for = milliseconds(4000),
          .most_newcomers = 20},
      // The phone's four downloads at once beside 41 addresses of three idle keep-alive
      // connections each, 127 in all, and newcomers from further addresses: the phone is the one
      // address above its share (four against the floor of three), while the 123 connections of
      // the others move nothing. Twenty newcomers at most: each takes a place that stays taken
      // (their uploads trickle), and the idle ones must outnumber them for the row to say
      // anything; with a newcomer for every idle connection gone, the phone above its share would
      // rightly give to the next.
      Row{.name = "FourDownloadsBesideFortyOneAddressesOfThreeIdleOnesWithNewcomers",
          .crowd = {{Kind::kIdle, 123, 41}},
          .newcomer_every = milliseconds(100),
          .work = Work::kDownloadsAlone,
          .downloads = 4,
          .download_length = 32u << 20,
          .most_newcomers = 20},
      // Eight downloads at once (5 MB/s each) beside 20 addresses of six idle ones each, 128 in
      // all, and newcomers ten a tick. The twenty are above their share at first and give their
      // idle ones; sixty newcomers bring them down to the floor of three each, and from then on
      // the phone is the one address above its share while sixty connections that move nothing
      // stay. Ninety newcomers at most, so that idle ones remain to the end.
      Row{.name = "EightDownloadsBesideTwentyAddressesOfSixIdleOnesWithNewcomers",
          .crowd = {{Kind::kIdle, 120, 20}},
          .newcomer_every = milliseconds(10),
          .download_pause = milliseconds(50),
          .work = Work::kDownloadsAlone,
          .downloads = 8,
          .download_length = 32u << 20,
          .most_newcomers = 90},
  };
  return all;
}

// Every row at both servers, but for a row of an upload alone: the page uploads nothing.
std::vector<std::tuple<Profile, Row>> cases() {
  std::vector<std::tuple<Profile, Row>> all;
  for (const Profile& profile : {Profile{"Media", true}, Profile{"Transfer", false}}) {
    for (const Row& row : rows()) {
      if (!profile.media || row.work != Work::kUploadAlone) all.emplace_back(profile, row);
    }
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Crowds, FullServer, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<std::tuple<Profile, Row>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace vedided::http_server
