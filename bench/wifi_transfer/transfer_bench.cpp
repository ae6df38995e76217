// Downloads from and uploads to the transfer server on loopback, each beside a plain loopback
// copy of the same bytes (a bare socket fed by sendfile, and a bare socket drained into a file
// with one fsync) and, where socat is installed, beside socat doing the same copy with 1 MiB
// buffers (from the file; into dd, which fsyncs the file at its end): time, and the process's
// peak memory, which stays flat whatever the size.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.h"
#include "wifi_transfer/transfer_server.h"

namespace {

namespace stdfs = std::filesystem;
using namespace vedided::wifi;

constexpr size_t kPiece = 1 << 20;

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A listening loopback socket on a free port.
int listen_any(uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 1) != 0) std::abort();
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

void send_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) std::abort();
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Reads until the peer closes; the byte count.
size_t drain(int fd, std::vector<char>& buffer) {
  size_t total = 0;
  ssize_t n;
  while ((n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0) total += static_cast<size_t>(n);
  return total;
}

extern "C" char** environ;

bool socat_installed() {
  static const bool found = std::system("command -v socat > /dev/null 2>&1") == 0;
  return found;
}

// Runs `command` through the shell; its process id.
pid_t spawn_shell(const std::string& command) {
  pid_t pid = 0;
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    std::abort();
  return pid;
}

bool exited_well(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes back what earlier runs left dirty, outside the timing, so that no upload is measured
// while the disk is still busy with another one's bytes.
void settle_disk(benchmark::State& state) {
  state.PauseTiming();
  ::sync();
  state.ResumeTiming();
}

class Fixture {
 public:
  explicit Fixture(size_t bytes) : bytes_(bytes) {
    std::string tmpl = (stdfs::temp_directory_path() / "vedided-transfer-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    root_ = stdfs::canonical(tmpl);
    runtime_ = std::make_shared<WifiRuntime>();
    runtime_->root = root_;
    runtime_->peers = std::make_shared<vedided::Locked<PeerCache>>();
    runtime_->running = std::make_shared<RunFlag>();
    runtime_->env = &vedided::fs::system_env();
    TransferServerConfig config;
    config.address = "127.0.0.1";
    config.port = 0;
    config.body_limit = bytes + 1;
    std::promise<std::uint16_t> bound;
    server_ = std::thread([&] {
      run_transfer_server(runtime_, config,
                          [&](const auto& server) { bound.set_value(server.port()); });
    });
    port_ = bound.get_future().get();
  }
  ~Fixture() {
    runtime_->running->stop();
    server_.join();
    stdfs::remove_all(root_);
  }

  // A file of `bytes_` bytes in the library, written once.
  stdfs::path file() {
    const stdfs::path path = root_ / "big.bin";
    if (stdfs::exists(path)) return path;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::string chunk(kPiece, 'q');
    for (size_t done = 0; done < bytes_; done += kPiece) {
      if (::write(fd, chunk.data(), kPiece) != static_cast<ssize_t>(kPiece)) std::abort();
    }
    ::close(fd);
    return path;
  }

  size_t bytes() const { return bytes_; }
  uint16_t port() const { return port_; }
  const stdfs::path& root() const { return root_; }

 private:
  size_t bytes_;
  stdfs::path root_;
  std::shared_ptr<WifiRuntime> runtime_;
  std::thread server_;
  uint16_t port_ = 0;
};

void report(benchmark::State& state, size_t bytes, long rss_before) {
  state.counters["MiB"] = static_cast<double>(bytes >> 20);
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak_rss_kib() - rss_before) / 1024.0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_Download(benchmark::State& state) {
  Fixture fx(static_cast<size_t>(state.range(0)) << 20);
  fx.file();
  std::vector<char> buffer(kPiece);
  const long before = peak_rss_kib();
  for (auto _ : state) {
    const int fd = vedided::bench::connect_loopback(fx.port());
    const std::string request =
        "GET /download/big.bin HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    send_all(fd, request.data(), request.size());
    if (drain(fd, buffer) < fx.bytes()) state.SkipWithError("download cut short");
    ::close(fd);
  }
  report(state, fx.bytes(), before);
}

// The same bytes from the same file over a bare loopback socket, sent by sendfile.
void BM_DownloadPlainLoopback(benchmark::State& state) {
  Fixture fx(static_cast<size_t>(state.range(0)) << 20);
  const stdfs::path path = fx.file();
  std::vector<char> buffer(kPiece);
  for (auto _ : state) {
    uint16_t port = 0;
    const int listener = listen_any(port);
    std::thread sender([&] {
      const int peer = ::accept(listener, nullptr, nullptr);
      const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      off_t offset = 0;
      while (static_cast<size_t>(offset) < fx.bytes()) {
        if (::sendfile(peer, file, &offset, fx.bytes() - static_cast<size_t>(offset)) <= 0) break;
      }
      ::close(file);
      ::close(peer);
    });
    const int fd = vedided::bench::connect_loopback(port);
    if (drain(fd, buffer) < fx.bytes()) state.SkipWithError("copy cut short");
    ::close(fd);
    sender.join();
    ::close(listener);
  }
  report(state, fx.bytes(), peak_rss_kib());
}

// The same bytes from the same file sent by socat, which connects to a listening loopback socket.
void BM_DownloadSocat(benchmark::State& state) {
  if (!socat_installed()) return state.SkipWithError("socat is not installed");
  Fixture fx(static_cast<size_t>(state.range(0)) << 20);
  const stdfs::path path = fx.file();
  std::vector<char> buffer(kPiece);
  for (auto _ : state) {
    uint16_t port = 0;
    const int listener = listen_any(port);
    const pid_t socat = spawn_shell("exec socat -u -b 1048576 OPEN:'" + path.string() +
                                    "' TCP4:127.0.0.1:" + std::to_string(port));
    const int fd = ::accept(listener, nullptr, nullptr);
    if (drain(fd, buffer) < fx.bytes()) state.SkipWithError("socat copy cut short");
    ::close(fd);
    if (!exited_well(socat)) state.SkipWithError("socat failed");
    ::close(listener);
  }
  report(state, fx.bytes(), peak_rss_kib());
}

void BM_Upload(benchmark::State& state) {
  Fixture fx(static_cast<size_t>(state.range(0)) << 20);
  const std::string chunk(kPiece, 'u');
  std::vector<char> buffer(4096);
  const long before = peak_rss_kib();
  int n = 0;
  for (auto _ : state) {
    settle_disk(state);
    const int fd = vedided::bench::connect_loopback(fx.port());
    const std::string head = "POST /upload/up" + std::to_string(n++) +
                             ".bin HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
                             std::to_string(fx.bytes()) + "\r\n\r\n";
    send_all(fd, head.data(), head.size());
    for (size_t done = 0; done < fx.bytes(); done += kPiece) send_all(fd, chunk.data(), kPiece);
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (got < 12 || std::string(buffer.data(), 12) != "HTTP/1.1 200") {
      state.SkipWithError("upload failed");
    }
    ::close(fd);
    state.PauseTiming();
    stdfs::remove(fx.root() / ("up" + std::to_string(n - 1) + ".bin"));
    state.ResumeTiming();
  }
  report(state, fx.bytes(), before);
}

// The same bytes over a bare loopback socket into a file on the same disk, with one fsync.
void BM_UploadPlainLoopback(benchmark::State& state) {
  Fixture fx(static_cast<size_t>(state.range(0)) << 20);
  const std::string chunk(kPiece, 'u');
  const stdfs::path path = fx.root() / "plain.bin";
  for (auto _ : state) {
    settle_disk(state);
    uint16_t port = 0;
    const int listener = listen_any(port);
    std::thread sink([&] {
      const int peer = ::accept(listener, nullptr, nullptr);
      const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      std::vector<char> buffer(256 * 1024);
      ssize_t n;
      while ((n = ::recv(peer, buffer.data(), buffer.size(), 0)) > 0) {
        if (::write(file, buffer.data(), static_cast<size_t>(n)) != n) break;
      }
      ::fsync(file);
      ::close(file);
      ::close(peer);
    });
    const int fd = vedided::bench::connect_loopback(port);
    for (size_t done = 0; done < fx.bytes(); done += kPiece) send_all(fd, chunk.data(), kPiece);
    ::shutdown(fd, SHUT_WR);
    sink.join();
    ::close(fd);
    ::close(listener);
    state.PauseTiming();
    stdfs::remove(path);
    state.ResumeTiming();
  }
  report(state, fx.bytes(), peak_rss_kib());
}

// The same bytes taken by socat from a loopback connection and written to a file on the same disk
// by dd, which fsyncs it at the end.
void BM_UploadSocat(benchmark::State& state) {
  if (!socat_installed()) return state.SkipWithError("socat is not installed");
  Fixture fx(static_cast<size_t>(state.range(0)) << 20);
  const std::string chunk(kPiece, 'u');
  const stdfs::path path = fx.root() / "socat.bin";
  for (auto _ : state) {
    settle_disk(state);
    uint16_t port = 0;
    const int listener = listen_any(port);
    const pid_t copy =
        spawn_shell("socat -u -b 1048576 TCP4:127.0.0.1:" + std::to_string(port) +
                    " STDOUT | dd of='" + path.string() + "' bs=1M conv=fsync status=none");
    const int fd = ::accept(listener, nullptr, nullptr);
    for (size_t done = 0; done < fx.bytes(); done += kPiece) send_all(fd, chunk.data(), kPiece);
    ::close(fd);
    if (!exited_well(copy)) state.SkipWithError("socat or dd failed");
    ::close(listener);
    state.PauseTiming();
    if (stdfs::file_size(path) != fx.bytes()) state.SkipWithError("socat copy cut short");
    stdfs::remove(path);
    state.ResumeTiming();
  }
  report(state, fx.bytes(), peak_rss_kib());
}

BENCHMARK(BM_Download)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DownloadPlainLoopback)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_DownloadSocat)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Upload)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_UploadPlainLoopback)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_UploadSocat)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
