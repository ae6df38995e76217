// Resident memory after repeated large commands on a 20,000-track library, each figure taken in a
// fresh child process once its commands have replied:
//   fresh:    one load_library_cache;
//   repeated: the same, then five rounds of load_library_cache, find_all_duplicates and
//             find_all_duplicates_with_progress;
// each through the dispatcher (memory handed back after each large command) and calling the
// command bodies directly, past it, so that the allocator keeps what they freed. The target is
// repeated work through the dispatcher within 1.5x of a fresh process. The benchmark itself times
// one load_library_cache through the dispatcher, the resident-size check and any trim included.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/log.h"
#include "duplicates/commands.h"
#include "library/commands.h"
#include "shell/app_state.h"
#include "shell/dispatcher.h"
#include "shell/memory_return.h"
#include "shell/runtime.h"
#include "support/generated_library.h"
#include "test_support/test_host.h"

namespace {

namespace stdfs = std::filesystem;
using namespace vedided;

constexpr int kTracks = 20000;
constexpr int kRounds = 5;

stdfs::path g_root;

std::vector<shell::CommandDescriptor> command_table() {
  std::vector<shell::CommandDescriptor> all = library::commands();
  for (shell::CommandDescriptor& d : duplicates::commands()) all.push_back(std::move(d));
  return all;
}

// The test host with the events dropped, so that recording them adds nothing to the figures.
class QuietHost final : public host::Host {
 public:
  host::EventSink& events() override { return sink_; }
  host::MainExecutor& main_executor() override { return inner_.main_executor(); }
  host::WindowOps* window(std::string_view label) override { return inner_.window(label); }
  host::Dialogs& dialogs() override { return inner_.dialogs(); }
  host::Launcher& launcher() override { return inner_.launcher(); }
  host::Trash& trash() override { return inner_.trash(); }
  void exit(int code) override { inner_.exit(code); }

 private:
  class NullSink final : public host::EventSink {
   public:
    Status emit(std::string_view, std::string) override { return ok_status(); }
  };
  test_support::TestHost inner_;
  NullSink sink_;
};

// A dispatcher over the library and duplicate commands, with the library root set.
struct App {
  QuietHost host;
  shell::AppState state;
  shell::Runtime runtime{2, 2};
  std::unique_ptr<shell::Dispatcher> dispatcher;
  std::vector<shell::CommandDescriptor> direct = command_table();

  App() {
    (void)state.library_root.set(g_root);
    auto created = shell::Dispatcher::create(command_table(), {&host, &state, &runtime});
    dispatcher = std::move(*created);
  }

  bool dispatch(const std::string& name, nlohmann::json args) {
    auto done = std::make_shared<std::promise<bool>>();
    auto future = done->get_future();
    host::Invocation call{name, std::move(args), "main",
                          [done](host::Reply r) { done->set_value(r.ok); }};
    if (!dispatcher->dispatch_command(call)) return false;
    return future.get();
  }

  // The command's body and reply, past the dispatcher.
  bool invoke(const std::string& name, nlohmann::json args) {
    for (shell::CommandDescriptor& d : direct) {
      if (d.name != name) continue;
      shell::CommandEnv env{&host, &state, &runtime};
      shell::CallInput in{d.name, std::move(args), "main", &env};
      bool ok = false;
      host::ReplyFn reply = [&ok](host::Reply r) { ok = r.ok; };
      d.invoke(in, reply);
      return ok;
    }
    return false;
  }

  template <class Call>
  bool round(Call call) {
    return call("load_library_cache", {{"libraryRoot", g_root.string()}}) &&
           call("find_all_duplicates", nlohmann::json::object()) &&
           call("find_all_duplicates_with_progress", nlohmann::json::object());
  }
};

// A trim on the blocking pool may still be running just after the reply.
double settled_mb() {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return static_cast<double>(shell::resident_bytes()) / (1 << 20);
}

// Runs `work` in a child process; the resident size it reports, in MiB (negative on failure).
template <class Work>
double in_child(Work work) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const double mb = work();
    (void)!::write(fds[1], &mb, sizeof mb);
    ::_exit(0);
  }
  ::close(fds[1]);
  double mb = -1;
  if (pid < 0 || ::read(fds[0], &mb, sizeof mb) != sizeof mb) mb = -1;
  ::close(fds[0]);
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  return mb;
}

void report_resident_memory() {
  // The cache load, then `rounds` rounds, through the dispatcher or past it.
  auto work = [](bool dispatched, int rounds) {
    return in_child([dispatched, rounds] {
      App app;
      auto call = [&app, dispatched](const std::string& n, nlohmann::json a) {
        return dispatched ? app.dispatch(n, a) : app.invoke(n, a);
      };
      if (!call("load_library_cache", {{"libraryRoot", g_root.string()}})) return -1.0;
      for (int i = 0; i < rounds; ++i) {
        if (!app.round(call)) return -1.0;
      }
      return settled_mb();
    });
  };
  const double fresh = work(true, 0);
  const double fresh_kept = work(false, 0);
  const double repeated = work(true, kRounds);
  const double kept = work(false, kRounds);
  std::printf("\nresident memory, %d tracks, after the commands replied:\n", kTracks);
  std::printf("  fresh (one cache load), handed back      %7.1f MiB\n", fresh);
  std::printf("  fresh (one cache load), allocator keeps  %7.1f MiB\n", fresh_kept);
  std::printf(
      "  repeated work, handed back               %7.1f MiB (%.2fx fresh, %.2fx kept fresh)\n",
      repeated, repeated / fresh, repeated / fresh_kept);
  std::printf("  repeated work, allocator keeps           %7.1f MiB (%.2fx fresh)\n\n", kept,
              kept / fresh);
}

void BM_LoadThroughDispatcher(benchmark::State& state) {
  App app;
  for (auto _ : state) {
    if (!app.dispatch("load_library_cache", {{"libraryRoot", g_root.string()}})) {
      state.SkipWithError("load failed");
      return;
    }
  }
}
BENCHMARK(BM_LoadThroughDispatcher)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  g_root = stdfs::temp_directory_path() / ("vedided-memory-" + std::to_string(::getpid()));
  bench::make_library(g_root, kTracks);
  log::set_destination([](log::Stream, std::string_view) {});
  // Before the benchmark: the children are forked while only this thread exists.
  report_resident_memory();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  stdfs::remove_all(g_root, ec);
  return 0;
}
