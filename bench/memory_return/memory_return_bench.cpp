// Resident memory after repeated large commands on a 20,000-track library, each figure taken in a
// fresh child process once its commands have replied:
//   fresh:    one load_library_cache through the dispatcher;
//   repeated: the same, then five rounds of load_library_cache, find_all_duplicates and
//             find_all_duplicates_with_progress through the dispatcher (memory handed back after
//             each large command);
//   kept:     the same rounds calling the command bodies directly, past the dispatcher, so the
//             allocator keeps what they freed.
// The target is repeated within 1.5x of fresh. The benchmark itself times one load_library_cache
// through the dispatcher, the resident-size check and any trim included.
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

// A dispatcher over the library and duplicate commands, with the library root set.
struct App {
  test_support::TestHost host;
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
  const double fresh = in_child([] {
    App app;
    return app.dispatch("load_library_cache", {{"libraryRoot", g_root.string()}}) ? settled_mb()
                                                                                  : -1.0;
  });
  // The cache load, then the rounds, through the dispatcher or past it.
  auto repeated_work = [](bool dispatched) {
    return in_child([dispatched] {
      App app;
      auto call = [&app, dispatched](const std::string& n, nlohmann::json a) {
        return dispatched ? app.dispatch(n, a) : app.invoke(n, a);
      };
      if (!call("load_library_cache", {{"libraryRoot", g_root.string()}})) return -1.0;
      for (int i = 0; i < kRounds; ++i) {
        if (!app.round(call)) return -1.0;
      }
      return settled_mb();
    });
  };
  const double repeated = repeated_work(true);
  const double kept = repeated_work(false);
  std::printf("\nresident memory, %d tracks, after the commands replied:\n", kTracks);
  std::printf("  fresh (one cache load)          %7.1f MiB\n", fresh);
  std::printf("  repeated work, handed back      %7.1f MiB (%.2fx fresh)\n", repeated,
              repeated / fresh);
  std::printf("  repeated work, allocator keeps  %7.1f MiB (%.2fx fresh)\n\n", kept, kept / fresh);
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
