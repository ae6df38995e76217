// Memory handed back once the program is idle, on libraries of 20,000 and 50,000 tracks.
//
// Resident memory, each figure taken in a fresh child process once its commands have replied:
//   fresh:    one load_library_cache;
//   repeated: the same, then five rounds of load_library_cache, find_all_duplicates and
//             find_all_duplicates_with_progress;
// each through the dispatcher (taken once its idle hand-back has run) and calling the command
// bodies directly, past it, so that the allocator keeps what they freed. The target is repeated
// work through the dispatcher within 1.5x of a fresh process. The allocator runs with the
// thresholds that both hosts fix at start-up (shell/allocator_tuning.h); --allocator_defaults
// keeps glibc's, whose dynamic thresholds leave the free top of the runtime threads' arenas
// resident (malloc_trim gives back the free blocks of every arena but only the main arena's top).
//
// The benchmarks time back-to-back find_all_duplicates through the dispatcher, on 50,000 tracks:
// with the idle hand-back (nothing is given back between the calls) and with a hand-back right
// after every command, whose pages the next call faults in again. --timings_only skips the
// resident figures.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/log.h"
#include "duplicates/commands.h"
#include "library/commands.h"
#include "shell/allocator_tuning.h"
#include "shell/app_state.h"
#include "shell/dispatcher.h"
#include "shell/memory_return.h"
#include "shell/runtime.h"
#include "support/generated_library.h"
#include "test_support/test_host.h"

namespace {

namespace stdfs = std::filesystem;
using namespace vedided;

constexpr int kTracks = 50000;       // the library of the timed benchmark
constexpr int kSmallTracks = 20000;  // a second library, for the resident figures only
constexpr int kRounds = 5;

stdfs::path g_root;  // of kTracks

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

// When memory goes back: once idle (after a short idle time, so that the figures come quickly),
// or right after every command, as a trim between back-to-back commands would.
enum class HandBack { kIdle, kAfterEveryCommand };

// Counts the idle checks, so that a figure can be taken once one has run.
class IdleChecks {
 public:
  void checked() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  int count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  void wait_beyond(int seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return count_ > seen; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

shell::MemoryReturn::Options hand_back_options(HandBack when, IdleChecks& checks) {
  shell::MemoryReturn::Options o;
  o.idle = std::chrono::milliseconds(200);
  o.on_checked = [&checks](bool) { checks.checked(); };
  if (when == HandBack::kAfterEveryCommand) {
    o.timer = [](std::chrono::milliseconds, std::function<void()> fire) { fire(); };
  }
  return o;
}

// A dispatcher over the library and duplicate commands, with the library root set.
struct App {
  QuietHost host;
  shell::AppState state;
  IdleChecks checks;
  std::unique_ptr<shell::Dispatcher> dispatcher;  // before the runtime: its threads go first
  shell::Runtime runtime{2, 2};
  std::vector<shell::CommandDescriptor> direct = command_table();

  stdfs::path root;

  explicit App(HandBack when = HandBack::kIdle, stdfs::path library = g_root)
      : root(std::move(library)) {
    (void)state.library_root.set(root);
    auto created = shell::Dispatcher::create(command_table(), {&host, &state, &runtime},
                                             hand_back_options(when, checks));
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
      shell::CommandEnv env{&host, &state, &runtime, nullptr};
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
    return call("load_library_cache", {{"libraryRoot", root.string()}}) &&
           call("find_all_duplicates", nlohmann::json::object()) &&
           call("find_all_duplicates_with_progress", nlohmann::json::object());
  }
};

double resident_mb() { return static_cast<double>(shell::resident_bytes()) / (1 << 20); }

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

void report_resident_memory(const stdfs::path& root, int tracks) {
  // The cache load, then `rounds` rounds, through the dispatcher or past it; through it, the
  // figure is taken once the hand-back that follows the last command has run.
  auto work = [&root](bool dispatched, int rounds, HandBack when = HandBack::kIdle) {
    return in_child([&root, dispatched, rounds, when] {
      App app(when, root);
      int before_last = 0;
      auto call = [&](const std::string& n, nlohmann::json a) {
        before_last = app.checks.count();
        return dispatched ? app.dispatch(n, a) : app.invoke(n, a);
      };
      if (!call("load_library_cache", {{"libraryRoot", root.string()}})) return -1.0;
      for (int i = 0; i < rounds; ++i) {
        if (!app.round(call)) return -1.0;
      }
      if (dispatched) app.checks.wait_beyond(before_last);
      return resident_mb();
    });
  };
  const double fresh = work(true, 0);
  const double fresh_kept = work(false, 0);
  const double repeated = work(true, kRounds);
  const double repeated_each = work(true, kRounds, HandBack::kAfterEveryCommand);
  const double kept = work(false, kRounds);
  std::printf("\nresident memory, %d tracks, after the commands replied:\n", tracks);
  std::printf("  fresh (one cache load), handed back once idle      %7.1f MiB\n", fresh);
  std::printf("  fresh (one cache load), allocator keeps            %7.1f MiB\n", fresh_kept);
  std::printf(
      "  repeated work, handed back once idle               %7.1f MiB (%.2fx fresh, %.2fx kept "
      "fresh)\n",
      repeated, repeated / fresh, repeated / fresh_kept);
  std::printf("  repeated work, handed back after every command     %7.1f MiB (%.2fx fresh)\n",
              repeated_each, repeated_each / fresh);
  std::printf("  repeated work, allocator keeps                     %7.1f MiB (%.2fx fresh)\n\n",
              kept, kept / fresh);
}

void BM_BackToBackDuplicateChecks(benchmark::State& state) {
  const auto when = static_cast<HandBack>(state.range(0));
  state.SetLabel(when == HandBack::kIdle ? "hand-back once idle" : "hand-back after every command");
  App app(when);
  if (!app.dispatch("load_library_cache", {{"libraryRoot", g_root.string()}})) {
    state.SkipWithError("load failed");
    return;
  }
  for (auto _ : state) {
    if (!app.dispatch("find_all_duplicates", nlohmann::json::object())) {
      state.SkipWithError("duplicate check failed");
      return;
    }
  }
}
BENCHMARK(BM_BackToBackDuplicateChecks)
    ->Arg(static_cast<int>(HandBack::kIdle))
    ->Arg(static_cast<int>(HandBack::kAfterEveryCommand))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Takes `flag` out of the arguments; whether it was there.
bool take_flag(int& argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], flag) != 0) continue;
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // --timings_only: the benchmarks without the resident figures before them.
  const bool timings_only = take_flag(argc, argv, "--timings_only");
  // The allocator as both hosts set it at start-up, unless --allocator_defaults keeps glibc's.
  if (!take_flag(argc, argv, "--allocator_defaults")) (void)shell::fix_allocator_thresholds();
  const stdfs::path dir =
      stdfs::temp_directory_path() / ("vedided-memory-" + std::to_string(::getpid()));
  g_root = dir / "large";
  const stdfs::path small = dir / "small";
  bench::make_library(g_root, kTracks);
  bench::make_library(small, kSmallTracks);
  log::set_destination([](log::Stream, std::string_view) {});
  // Before the benchmark: the children are forked while only this thread exists.
  if (!timings_only) {
    report_resident_memory(small, kSmallTracks);
    report_resident_memory(g_root, kTracks);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  stdfs::remove_all(dir, ec);
  return 0;
}
