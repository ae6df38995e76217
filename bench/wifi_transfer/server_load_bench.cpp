// The transfer server under a hostile load, on a generated library of 50,000 files:
// 40 connections ask for /manifest and never read, and 2,000 uploads trickle their bodies; or 40
// addresses each change the library (a file of one byte) before they ask, so that each would hold
// a listing of its own. The figures are the resident size the load adds while it is held (the
// aim: at most the server's 64 MiB bound plus one manifest being made, `within_bound` 1) and
// what is left of that once every connection has closed (the aim: within 10% of the size before),
// with the count of connections the server refused. The peers come from several
// loopback addresses of a network namespace of the program's own when it can make one (else all
// from 127.0.0.1, where the per-address bound refuses most of them).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "served_library.h"
#include "shell/memory_return.h"
#include "test_support/network_namespace.h"
#include "wifi_transfer/transfer_server.h"

namespace {

using namespace vedided::wifi;
using Clock = std::chrono::steady_clock;

constexpr int kManifestReaders = 40;
constexpr int kUploads = 2000;

double mib(std::size_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

// A connection from `from` (a loopback address), with a receive buffer of a few KiB so that an
// unread answer stops at once; -1 when it cannot be made.
int connect_from(const std::string& from, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &a.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_text(int fd, const std::string& bytes) {
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// True when the server answered 503 (it has then closed the connection).
bool refused(int fd) {
  char head[16] = {};
  const ssize_t n = ::recv(fd, head, sizeof head - 1, MSG_PEEK | MSG_DONTWAIT);
  return n > 0 && std::string(head, static_cast<size_t>(n)).find(" 503 ") != std::string::npos;
}

// A manifest asked and read whole; its size.
size_t read_manifest(std::uint16_t port) {
  const int fd = connect_from("127.0.0.1", port);
  send_text(fd, "GET /manifest HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  char buf[65536];
  size_t bytes = 0;
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) bytes += static_cast<size_t>(n);
  ::close(fd);
  return bytes;
}

void BM_HostileLoad(benchmark::State& state) {
  const bool private_network = vedided::test_support::enter_private_network().empty();
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;  // the peers' side needs its 2,040 descriptors
  ::setrlimit(RLIMIT_NOFILE, &limit);
  vedided::bench::ServedLibrary served(vedided::bench::generated_wifi_library());
  const std::uint16_t port = served.port();

  size_t manifest_bytes = 0;
  for (auto _ : state) {
    // One manifest read whole first, so that the baseline holds what any first use leaves.
    manifest_bytes = read_manifest(port);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::malloc_trim(0);
    const std::size_t before = vedided::shell::resident_bytes();

    std::vector<int> held;
    int refused_count = 0;
    const bool changing = state.range(0) & 4;
    const int readers = state.range(0) & 5 ? kManifestReaders : 0;
    const int uploads = state.range(0) & 2 ? kUploads : 0;
    const std::filesystem::path root = vedided::bench::generated_wifi_library();
    for (int i = 0; i < readers; ++i) {
      std::string from = private_network ? "127.0.0.2" : "127.0.0.1";
      if (changing) {
        if (private_network) from = "127.0.0." + std::to_string(10 + i);
        std::ofstream(root / ("changed-" + std::to_string(i) + ".mp3")) << "x";
      }
      const int fd = connect_from(from, port);
      if (fd < 0) continue;
      send_text(fd, "GET /manifest HTTP/1.1\r\nHost: x\r\n\r\n");
      held.push_back(fd);
      // Each asks once the last one's listing is made (or a second later): a listing of its own.
      pollfd answered{fd, POLLIN, 0};
      if (changing) ::poll(&answered, 1, 1000);
    }
    for (int i = 0; i < uploads; ++i) {
      const std::string from =
          private_network ? "127.0.1." + std::to_string(1 + i % 250) : "127.0.0.1";
      const int fd = connect_from(from, port);
      if (fd < 0) continue;
      send_text(fd, "POST /upload/load" + std::to_string(i) +
                        ".mp3 HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\nab");
      held.push_back(fd);
    }
    // The load held for a while, its bodies trickling, the peak taken every 100 ms.
    std::size_t peak = before;
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until) {
      for (size_t i = static_cast<size_t>(readers); i < held.size(); i += 7)
        send_text(held[i], "t");
      peak = std::max(peak, vedided::shell::resident_bytes());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int fd : held) {
      if (refused(fd)) ++refused_count;
      ::close(fd);
    }
    // Listings are made in arrival order: once one asked now is read, the ones asked by the
    // load are done too (the server notices a reader gone only when it answers). Then a moment
    // for the server to hand the memory back.
    read_manifest(port);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::size_t after = vedided::shell::resident_bytes();

    for (int i = 0; changing && i < readers; ++i) {
      std::filesystem::remove(root / ("changed-" + std::to_string(i) + ".mp3"));
    }
    const std::size_t bound = TransferServerConfig().memory_limit;
    state.counters["within_bound"] = peak - before <= bound + manifest_bytes ? 1 : 0;
    state.counters["rss_before_MiB"] = mib(before);
    state.counters["manifest_MiB"] = mib(manifest_bytes);
    state.counters["held_growth_MiB"] = mib(peak - before);
    state.counters["left_after_close_pct"] =
        100.0 * (static_cast<double>(after) - static_cast<double>(before)) /
        static_cast<double>(before);
    state.counters["refused"] = refused_count;
    state.counters["peers_private_network"] = private_network ? 1 : 0;
  }
}
// 1: the unread manifests alone, 2: the trickling uploads alone, 3: both, 4: the unread
// manifests from 40 addresses of a library changing between their requests.
BENCHMARK(BM_HostileLoad)->DenseRange(1, 4)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
