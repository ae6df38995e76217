// A pull of one large file from a phone on loopback (wifi_download_file_from_device into the
// library's `_from_mobile`), against the floor measured in the same run: the same bytes from the
// same server copied by a plain HTTP client into a file in the same folder, plus one fsync. Also
// reports how far the process's resident memory rose above where it stood before the pull.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "wifi_transfer/pull.h"

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  }
  return 0;
}

// Starts the peak of resident memory afresh, so that what came before does not hide the pull's.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The phone: GET /download/big.bin streams `bytes` of a repeated 1 MiB piece.
class Phone {
 public:
  explicit Phone(std::size_t bytes) : piece_(1 << 20, 'p') {
    server_.Get("/download/big.bin", [this, bytes](const httplib::Request&, httplib::Response& r) {
      r.set_content_provider(bytes, "application/octet-stream",
                             [this](size_t offset, size_t length, httplib::DataSink& sink) {
                               (void)offset;
                               return sink.write(piece_.data(), std::min(length, piece_.size()));
                             });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~Phone() {
    server_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return static_cast<std::uint16_t>(port_); }

 private:
  std::string piece_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// The floor: the same GET written to a file in `folder` and flushed; seconds, or -1.
double plain_copy_seconds(std::uint16_t port, const stdfs::path& folder, std::size_t bytes) {
  const stdfs::path file = folder / "floor.bin";
  const Clock::time_point start = Clock::now();
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(600, 0);
  std::size_t got = 0;
  auto reply = client.Get("/download/big.bin", [&](const char* data, size_t n) {
    got += n;
    return ::write(fd, data, n) == static_cast<ssize_t>(n);
  });
  const bool flushed = ::fsync(fd) == 0;
  ::close(fd);
  const double seconds = seconds_since(start);
  stdfs::remove(file);
  return reply && reply->status == 200 && got == bytes && flushed ? seconds : -1;
}

void BM_PullFromPhone(benchmark::State& state) {
  using namespace vedided::wifi;
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
  std::string tmpl = (stdfs::temp_directory_path() / "vedided-pull-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  const std::string root = stdfs::canonical(tmpl).string();
  const stdfs::path folder = stdfs::path(root) / "_from_mobile";
  stdfs::create_directories(folder);
  Phone phone(bytes);
  PhoneClientLimits limits;
  limits.download = std::chrono::minutes(10);
  const DownloadRequest request{"127.0.0.1", phone.port(), "big.bin", (folder / "big.bin").string(),
                                root,        false};

  const long before = status_kib("VmRSS");
  reset_peak();
  double best = 1e300;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    auto pulled = download_file_from_device(request, vedided::fs::system_env(), limits);
    if (!pulled || pulled->status != "downloaded") {
      state.SkipWithError(pulled ? pulled->status.c_str() : pulled.error().c_str());
      break;
    }
    best = std::min(best, seconds_since(start));
    state.PauseTiming();
    stdfs::remove(folder / "big.bin");
    state.ResumeTiming();
  }
  const long peak = status_kib("VmHWM");
  double floor = 1e300;
  for (int i = 0; i < 2; ++i)
    floor = std::min(floor, plain_copy_seconds(phone.port(), folder, bytes));

  state.counters["MiB"] = static_cast<double>(bytes >> 20);
  state.counters["best_s"] = best;
  state.counters["plain_copy_s"] = floor;
  state.counters["ratio"] = floor > 0 ? best / floor : 0;
  state.counters["rss_growth_MiB"] = static_cast<double>(peak - before) / 1024.0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  stdfs::remove_all(tmpl);
}
BENCHMARK(BM_PullFromPhone)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
