// The duplicate commands over a 50,000-track library.json, the reply text included, side by side
// with load_library_cache of the same library and with the bare parse of its cache in the same
// iterations (the floor: every command reads it whole):
//   Command/plain: find_all_duplicates and load_library_cache, each run as the dispatcher runs
//   it (its descriptor reads the arguments, runs the body and hands over the reply);
//   Command/progress: find_all_duplicates_with_progress's reply with every file of the possible
//   groups already in fingerprints.json (nothing to decode).
// About 13,600 groups are kept: tracks that share a fileHash with their neighbour, acoustic ids
// shared across the library, and song texts taken from an earlier track. The counter `to_load` is
// the command's time over load_library_cache's (the target is at most 2), `ratio` over the
// parse's; `cpu_to_load` and `cpu_ratio` the same in the calling thread's processor time, which a
// loaded machine disturbs far less than the time on the clock.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/digest.h"
#include "common/log.h"
#include "duplicates/check_with_progress.h"
#include "duplicates/commands.h"
#include "duplicates/duplicate_check.h"
#include "duplicates/library_input.h"
#include "library/cache_update.h"
#include "library/commands.h"
#include "library/duplicate_stores/fingerprint_cache.h"
#include "shell/app_state.h"
#include "shell/command.h"
#include "shell/reply_json.h"
#include "support/generated_library.h"

namespace vedided::duplicates {
namespace {

namespace stdfs = std::filesystem;

constexpr int kTracks = 50000;

class NullSink final : public host::EventSink {
 public:
  Status emit(std::string_view, std::string) override { return ok_status(); }
};

// The generated tracks, with neighbours sharing content, acoustic ids and song texts.
std::vector<TrackV2> duplicate_library() {
  std::vector<TrackV2> tracks;
  tracks.reserve(kTracks);
  for (int i = 0; i < kTracks; ++i) {
    TrackV2 t = bench::make_track(i);
    if (i % 11 == 1) t.file_hash = tracks[i - 1].file_hash;
    if (i % 13 == 7) {
      t.title = tracks[i - 3].title;
      t.artist = tracks[i - 3].artist;
    }
    t.acoust_id = vedided::bench::sha256_hex_of("acoustic " + std::to_string(i % 37000));
    tracks.push_back(std::move(t));
  }
  return tracks;
}

// Short codes of their own for every track of a song group, so that nothing is left to decode.
std::vector<library::FingerprintData> cached_prints(const std::vector<TrackV2>& tracks) {
  std::vector<library::FingerprintData> out;
  for (int i = 0; i < kTracks; ++i) {
    if (i % 13 != 7) continue;
    for (int p : {i - 3, i}) {
      const TrackV2& t = tracks[static_cast<std::size_t>(p)];
      std::vector<std::uint32_t> codes(64);
      for (std::size_t c = 0; c < codes.size(); ++c)
        codes[c] = (p * 2654435761u + c * 40503u) & 0x7FFF;
      out.push_back({t.file_hash, t.acoust_id, std::move(codes), 200.0});
    }
  }
  return out;
}

struct Library {
  stdfs::path root;
  shell::AppState state;

  Library() {
    root = stdfs::temp_directory_path() / ("vedided-dup-reply-" + std::to_string(::getpid()));
    stdfs::create_directories(root / "_data");
    library::LibraryCacheV2 cache;
    cache.tracks = duplicate_library();
    const library::LibraryFolder folder = library::LibraryFolder::open_text(root, fs::system_env());
    (void)library::LibraryCacheCycle(folder).write(cache);
    (void)library::save_fingerprint_cache(folder, cached_prints(cache.tracks));
    (void)state.library_root.set(root);
  }
  ~Library() {
    std::error_code ec;
    stdfs::remove_all(root, ec);
  }
};

Library& library() {
  static Library lib;
  return lib;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The processor time of the calling thread so far.
double thread_seconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs the command `name` of `table` as the dispatcher does; the reply's size, or nothing when it
// failed.
std::optional<std::size_t> run_descriptor(const std::vector<shell::CommandDescriptor>& table,
                                          std::string_view name, nlohmann::json args,
                                          shell::AppState& state, std::string& error) {
  for (const shell::CommandDescriptor& c : table) {
    if (c.name != name) continue;
    const shell::CommandEnv env{nullptr, &state, nullptr, nullptr};
    shell::CallInput in{c.name, std::move(args), "main", &env};
    host::Reply reply;
    host::ReplyFn answer = [&reply](host::Reply r) { reply = std::move(r); };
    c.invoke(in, answer);
    if (!reply.ok) {
      error = reply.body;
      return std::nullopt;
    }
    return reply.body.size();
  }
  error = "no command " + std::string(name);
  return std::nullopt;
}

struct Times {
  double parse = 0;
  double load = 0;
  double command = 0;
  double parse_cpu = 0;
  double load_cpu = 0;
  double command_cpu = 0;
};

// The parse of the cache and load_library_cache, timed into `times`.
bool time_floors(benchmark::State& state, Library& lib, Times& times) {
  static const std::vector<shell::CommandDescriptor> table = library::commands();
  double cpu = thread_seconds();
  auto start = std::chrono::steady_clock::now();
  {
    auto cache = read_duplicate_input(library::LibraryFolder::open(lib.root, fs::system_env()));
    benchmark::DoNotOptimize(cache);
  }
  times.parse += seconds_since(start);
  times.parse_cpu += thread_seconds() - cpu;
  std::string error;
  cpu = thread_seconds();
  start = std::chrono::steady_clock::now();
  const std::optional<std::size_t> loaded = run_descriptor(
      table, "load_library_cache", {{"libraryRoot", lib.root.string()}}, lib.state, error);
  times.load += seconds_since(start);
  times.load_cpu += thread_seconds() - cpu;
  if (!loaded) state.SkipWithError(error.c_str());
  return loaded.has_value();
}

void report(benchmark::State& state, const Times& times, std::size_t reply_bytes) {
  const auto n = static_cast<double>(state.iterations());
  state.counters["parse_ms"] = times.parse / n * 1e3;
  state.counters["load_ms"] = times.load / n * 1e3;
  state.counters["ratio"] = times.command / times.parse;
  state.counters["to_load"] = times.command / times.load;
  state.counters["cpu_ratio"] = times.command_cpu / times.parse_cpu;
  state.counters["cpu_to_load"] = times.command_cpu / times.load_cpu;
  state.counters["reply_MB"] = static_cast<double>(reply_bytes) / 1e6;
}

void BM_CommandPlain(benchmark::State& state) {
  static const std::vector<shell::CommandDescriptor> table = commands();
  Library& lib = library();
  Times times;
  std::size_t reply_bytes = 0;
  for (auto _ : state) {
    if (!time_floors(state, lib, times)) return;
    std::string error;
    const double cpu = thread_seconds();
    const auto start = std::chrono::steady_clock::now();
    const std::optional<std::size_t> replied =
        run_descriptor(table, "find_all_duplicates", nlohmann::json::object(), lib.state, error);
    const double took = seconds_since(start);
    times.command_cpu += thread_seconds() - cpu;
    if (!replied) {
      state.SkipWithError(error.c_str());
      return;
    }
    reply_bytes = *replied;
    times.command += took;
    state.SetIterationTime(took);
  }
  report(state, times, reply_bytes);
}
BENCHMARK(BM_CommandPlain)->Name("Command/plain")->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CommandProgress(benchmark::State& state) {
  log::set_destination([](log::Stream, std::string_view) {});
  Library& lib = library();
  Times times;
  std::size_t reply_bytes = 0;
  for (auto _ : state) {
    if (!time_floors(state, lib, times)) return;
    const double cpu = thread_seconds();
    const auto start = std::chrono::steady_clock::now();
    NullSink sink;
    Result<shell::JsonText> result = find_all_duplicates_with_progress_reply(lib.state, sink);
    if (!result) {
      state.SkipWithError(result.error().c_str());
      return;
    }
    const std::string reply = shell::reply_json_text(std::move(*result));
    reply_bytes = reply.size();
    const double took = seconds_since(start);
    times.command_cpu += thread_seconds() - cpu;
    times.command += took;
    state.SetIterationTime(took);
  }
  report(state, times, reply_bytes);
}
BENCHMARK(BM_CommandProgress)
    ->Name("Command/progress")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vedided::duplicates
