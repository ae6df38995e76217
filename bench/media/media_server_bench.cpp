// Media server throughput on loopback: whole files and 1 MiB ranges in MB/s over one keep-alive
// connection, requests per second for 4 KiB ranges (kept-alive and one connection each), and the
// time the page's range request takes while 240 local connections crowd the port.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/log.h"
#include "shell/media/media_server.h"

namespace {

using vedided::media::MediaServer;

constexpr uint64_t kFileSize = 64ull << 20;

// One server over a temporary library holding a single 64 MiB file, for the whole program.
struct Bench {
  Bench() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vedided-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = std::filesystem::canonical(tmpl);
    file = (root / "track.flac").string();
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 % 251);
    FILE* f = std::fopen(file.c_str(), "wb");
    for (uint64_t i = 0; i < kFileSize / block.size(); ++i)
      std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
    // The per-request diagnostic lines are dropped, as a console nobody reads would.
    vedided::log::set_destination([](vedided::log::Stream, std::string_view) {});
    auto started =
        MediaServer::start({[r = root] { return std::optional<std::filesystem::path>(r); }, running,
                            "app://localhost"});
    if (!started.ok()) throw std::runtime_error(started.error());
    server = std::move(started).value();
    // The page's address carries the run's secret; other processes of this machine know only
    // the route (the name needs no escaping).
    stranger_target = "/music?path=" + file;
    target = "/" + server->endpoint().secret + stranger_target;
  }
  ~Bench() {
    server.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::atomic<bool> running{true};
  std::filesystem::path root;
  std::string file;
  std::string target;
  std::string stranger_target;
  std::unique_ptr<MediaServer> server;
};

Bench& bench() {
  static Bench b;
  return b;
}

class Client {
 public:
  explicit Client(uint16_t port) : buf_(1 << 20) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      throw std::runtime_error("connect failed");
    }
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool send_bytes(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0;
  }
  // The server has closed this connection.
  bool closed_by_server() const {
    pollfd p{fd_, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }
  void shrink_receive_buffer() {
    int size = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }

  // Sends one GET and reads its answer; returns the body length, or -1 on failure.
  int64_t get(const std::string& target, const std::string& range) {
    std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!range.empty()) req += "Range: " + range + "\r\n";
    req += "\r\n";
    if (::send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
      return -1;
    }
    std::string head;
    size_t end;
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(fd_, buf_.data(), buf_.size(), 0);
      if (n <= 0) return -1;
      pending_.append(buf_.data(), static_cast<size_t>(n));
    }
    head = pending_.substr(0, end);
    pending_.erase(0, end + 4);
    size_t at = head.find("\r\nContent-Length: ");
    if (at == std::string::npos) return -1;
    uint64_t length = std::stoull(head.substr(at + 18));
    uint64_t got = pending_.size() < length ? pending_.size() : length;
    pending_.erase(0, got);
    while (got < length) {
      size_t want = length - got < buf_.size() ? length - got : buf_.size();
      ssize_t n = ::recv(fd_, buf_.data(), want, 0);
      if (n <= 0) return -1;
      got += static_cast<uint64_t>(n);
    }
    return static_cast<int64_t>(length);
  }

 private:
  int fd_ = -1;
  std::vector<char> buf_;
  std::string pending_;
};

void BM_WholeFile(benchmark::State& state) {
  Bench& b = bench();
  Client client(b.server->port());
  int64_t bytes = 0;
  for (auto _ : state) {
    int64_t n = client.get(b.target, "");
    if (n != static_cast<int64_t>(kFileSize)) state.SkipWithError("short answer");
    bytes += n;
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WholeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Range(benchmark::State& state) {
  Bench& b = bench();
  Client client(b.server->port());
  const uint64_t span = static_cast<uint64_t>(state.range(0));
  uint64_t offset = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    std::string range = "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + span - 1);
    int64_t n = client.get(b.target, range);
    if (n != static_cast<int64_t>(span)) state.SkipWithError("short answer");
    bytes += n;
    offset = (offset + 7 * span + 12345) % (kFileSize - span);
  }
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Range)->Arg(1 << 20)->Arg(4 << 10)->UseRealTime();

// A new connection for every 4 KiB range, as a player that does not keep connections.
void BM_SmallRangeNewConnection(benchmark::State& state) {
  Bench& b = bench();
  uint64_t offset = 0;
  for (auto _ : state) {
    Client client(b.server->port());
    std::string range = "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + 4095);
    if (client.get(b.target, range) != 4096) state.SkipWithError("short answer");
    offset = (offset + 7 * 4096 + 12345) % (kFileSize - 4096);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SmallRangeNewConnection)->UseRealTime();

// The page's 4 KiB range on a new connection while 240 connections of this machine (four times
// the bound), which do not know the run's secret, drip their heads or leave the answers to their
// requests unread, opening again whatever the server closes before each request. Only the page's
// request is timed; the slowest one is reported as "max_ms".
void BM_RangeWhileCrowded(benchmark::State& state) {
  Bench& b = bench();
  const uint16_t port = b.server->port();
  struct Crowding {
    std::unique_ptr<Client> client;
    bool drips = false;
  };
  auto open_one = [&](bool drips) {
    Crowding c{std::make_unique<Client>(port), drips};
    if (!drips) c.client->shrink_receive_buffer();
    c.client->send_bytes(drips
                             ? std::string("GET /mus")
                             : "GET " + b.stranger_target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    return c;
  };
  std::vector<Crowding> crowd;
  for (int i = 0; i < 240; ++i) crowd.push_back(open_one(i % 2 == 0));
  double slowest = 0;
  for (auto _ : state) {
    for (Crowding& c : crowd) {
      if (c.client->closed_by_server()) {
        c = open_one(c.drips);
      } else if (c.drips) {
        c.client->send_bytes("i");
      }
    }
    const auto start = std::chrono::steady_clock::now();
    Client page(port);
    if (page.get(b.target, "bytes=4096-8191") != 4096) state.SkipWithError("page not answered");
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    slowest = std::max(slowest, took.count() * 1000);
  }
  state.counters["max_ms"] = slowest;
}
BENCHMARK(BM_RangeWhileCrowded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
