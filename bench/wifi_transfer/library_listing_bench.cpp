// The library listing offered to the phone over a generated library of 50,000 files in 500
// folders, warm caches, each measured beside the system's tools on the same tree in the same run
// (best run against best run, so that a loaded machine hurts both alike): `find ROOT | sort`, and
// `find ROOT -printf '%p %s %T@\n' | sort`, which reads the same metadata as the listing.
//   BM_ListingReply      the reply text of wifi_get_library_files, in process
//   BM_ListingCommand    the command end to end through the test host's bridge (a child
//                        vedided-testhost, POST of the call, the whole answer read), with the
//                        host's resident size before, at its peak and after the calls
//   BM_ManifestsNotRead  1 or 40 peers that ask the transfer server for /manifest and never read:
//   the
//                        process's growth while they hold their answers
//   BM_ExistingFiles     the existing-file check
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "served_library.h"
#include "support/loopback.h"
#include "wifi_transfer/library_listing.h"
#include "wifi_transfer/transfer_server.h"

#ifndef VEDIDED_TESTHOST_PATH
#define VEDIDED_TESTHOST_PATH ""  // not built here: the bridge case is skipped
#endif

namespace {

namespace stdfs = std::filesystem;

using vedided::bench::kLibraryFilesPerFolder;
using vedided::bench::kLibraryFolders;

const std::string& library() { return vedided::bench::generated_wifi_library(); }

using Clock = std::chrono::steady_clock;

double millis_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The floors: the same tree walked by the system's tools and sorted, best run of each, taken
// between the runs measured (so that both meet the machine's load alike).
class Floors {
 public:
  explicit Floors(const std::string& root)
      : find_sort_("find '" + root + "' | sort > /dev/null"),
        find_printf_sort_("find '" + root + "' -printf '%p %s %T@\\n' | sort > /dev/null") {}

  void run(benchmark::State& state) {
    state.PauseTiming();
    find_sort_ms_ = std::min(find_sort_ms_, run_once(find_sort_));
    find_printf_sort_ms_ = std::min(find_printf_sort_ms_, run_once(find_printf_sort_));
    state.ResumeTiming();
  }

  // The counters of a best run of `best` ms.
  void report(benchmark::State& state, double best) const {
    state.counters["files"] = kLibraryFolders * kLibraryFilesPerFolder + 1;
    state.counters["best_ms"] = best;
    state.counters["find_sort_ms"] = find_sort_ms_;
    state.counters["find_printf_sort_ms"] = find_printf_sort_ms_;
    state.counters["x_find"] = best / find_sort_ms_;
    state.counters["x_find_printf"] = best / find_printf_sort_ms_;
  }

 private:
  static double run_once(const std::string& command) {
    const Clock::time_point start = Clock::now();
    if (std::system(command.c_str()) != 0) std::abort();
    return millis_since(start);
  }

  std::string find_sort_;
  std::string find_printf_sort_;
  double find_sort_ms_ = 1e300;
  double find_printf_sort_ms_ = 1e300;
};

void BM_ListingReply(benchmark::State& state) {
  const std::string& root = library();
  Floors floors(root);
  std::size_t bytes = 0;
  double best = 1e300;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    auto reply = vedided::wifi::library_files_json(root, std::nullopt);
    if (!reply) state.SkipWithError(reply.error().c_str());
    bytes = reply->size();
    benchmark::DoNotOptimize(reply);
    best = std::min(best, millis_since(start));
    floors.run(state);
  }
  floors.report(state, best);
  state.counters["reply_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_ListingReply)->Unit(benchmark::kMillisecond)->Iterations(10);

// A vedided-testhost child serving `root`, until the object goes.
class TestHost {
 public:
  explicit TestHost(const std::string& root) {
    config_ = (stdfs::temp_directory_path() / "vedided-wifi-bench-config-XXXXXX").string();
    if (::mkdtemp(config_.data()) == nullptr) std::abort();
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);  // the listing's diagnostic lines
      ::execl(VEDIDED_TESTHOST_PATH, VEDIDED_TESTHOST_PATH, "--exit-with-stdin", "--config-home",
              config_.c_str(), "--library-root", root.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    FILE* lines = ::fdopen(out[0], "r");
    char line[512];
    if (std::fgets(line, sizeof line, lines) == nullptr) std::abort();
    // "VEDIDED_TESTHOST http://127.0.0.1:PORT/?token=T"
    const std::string ready(line);
    const std::size_t port_at = ready.find("127.0.0.1:") + 10;
    port_ = std::stoi(ready.substr(port_at));
    const std::size_t token_at = ready.find("token=") + 6;
    token_ = ready.substr(token_at, ready.find_first_of("\r\n", token_at) - token_at);
    reader_ = std::thread([lines] {  // whatever else the host writes, until it ends
      char rest[512];
      while (std::fgets(rest, sizeof rest, lines) != nullptr) {
      }
      std::fclose(lines);
    });
  }
  ~TestHost() {
    ::close(stdin_);
    ::waitpid(pid_, nullptr, 0);
    reader_.join();
    stdfs::remove_all(config_);
  }

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  // The child's CPU time so far (user and system), in ms.
  double cpu_ms() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(all.substr(all.rfind(')') + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state ... cmajflt
    double user = 0, system = 0;
    fields >> user >> system;
    return (user + system) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  // The child's VmRSS or VmHWM in MB.
  double status_mb(const char* key) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::strlen(key))) / 1024.0;
    }
    return 0;
  }

 private:
  std::string config_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
  std::string token_;
  std::thread reader_;
};

void BM_ListingCommand(benchmark::State& state) {
  const std::string& root = library();
  if (!stdfs::exists(VEDIDED_TESTHOST_PATH)) {
    state.SkipWithError("build vedided-testhost first");
    return;
  }
  TestHost host(root);
  httplib::Client client("127.0.0.1", host.port());
  client.set_read_timeout(120, 0);
  const httplib::Headers headers{{"X-Vedided-Token", host.token()}};
  const std::string call = "{\"cmd\":\"wifi_get_library_files\",\"args\":{\"libraryRoot\":\"" +
                           root + "\",\"filterDir\":null}}";
  Floors floors(root);
  const double before = host.status_mb("VmRSS:");
  std::size_t bytes = 0;
  double best = 1e300;
  const double cpu_before = host.cpu_ms();
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    auto answer = client.Post("/bridge/invoke", headers, call, "application/json");
    if (!answer || answer->status != 200 || answer->body.rfind("{\"ok\":true", 0) != 0) {
      state.SkipWithError("the call failed");
      return;
    }
    bytes = answer->body.size();
    best = std::min(best, millis_since(start));
    floors.run(state);
  }
  // A last small call lets the dispatcher look at its memory once the big answers are gone.
  (void)client.Post("/bridge/invoke", headers,
                    "{\"cmd\":\"wifi_check_existing_files\",\"args\":{\"libraryRoot\":\"" + root +
                        "\",\"relPaths\":[]}}",
                    "application/json");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  state.counters["host_cpu_ms_per_call"] =
      (host.cpu_ms() - cpu_before) / static_cast<double>(state.iterations() + 1);
  floors.report(state, best);
  state.counters["answer_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["rss_before_MB"] = before;
  state.counters["rss_peak_MB"] = host.status_mb("VmHWM:");
  state.counters["rss_after_MB"] = host.status_mb("VmRSS:");
}
BENCHMARK(BM_ListingCommand)->Unit(benchmark::kMillisecond)->Iterations(10);

double rss_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

void BM_ManifestsNotRead(benchmark::State& state) {
  // The peers, all at 127.0.0.1, stand for phones at addresses of their own.
  vedided::wifi::TransferServerConfig config;
  config.max_connections_per_peer = config.max_connections;
  vedided::bench::ServedLibrary served(library(), config);
  const std::uint16_t port = served.port();
  httplib::Client reader("127.0.0.1", port);
  reader.set_read_timeout(120, 0);
  (void)reader.Get("/manifest");  // the first build's memory is not growth
  double growth = 0, held = 0, manifest_mb = 0;
  for (auto _ : state) {
    const double before = rss_mb();
    std::vector<int> peers;
    const std::string ask = "GET /manifest HTTP/1.1\r\nHost: x\r\n\r\n";
    for (int i = 0; i < state.range(0); ++i) {
      peers.push_back(vedided::bench::connect_loopback(port));
      if (::send(peers.back(), ask.data(), ask.size(), MSG_NOSIGNAL) < 0) std::abort();
    }
    // Asked after the 40, answered only once their builds are done.
    {
      auto last = reader.Get("/manifest");
      if (!last || last->status != 200) state.SkipWithError("the manifest failed");
      manifest_mb = last ? static_cast<double>(last->body.size()) / 1e6 : 0;
    }
    growth = std::max(growth, rss_mb() - before);
    // What the answers really hold, without what the allocator keeps of the builds.
    ::malloc_trim(0);
    held = std::max(held, rss_mb() - before);
    for (int fd : peers) ::close(fd);
  }
  state.counters["manifest_MB"] = manifest_mb;
  state.counters["rss_growth_MB"] = growth;
  state.counters["held_MB"] = held;
}
BENCHMARK(BM_ManifestsNotRead)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(1)->Arg(40);

void BM_ExistingFiles(benchmark::State& state) {
  const std::string& root = library();
  std::vector<std::string> asked;
  for (int i = 0; i < 2000; ++i) asked.push_back("Phone/Track " + std::to_string(i % 150) + ".mp3");
  for (auto _ : state) {
    benchmark::DoNotOptimize(vedided::wifi::check_existing_files(root, asked));
  }
}
BENCHMARK(BM_ExistingFiles)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

}  // namespace
