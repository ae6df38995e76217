// batch_update_metadata saving 500 tracks whose album grows past the tag's padding every round (so
// every save writes the whole file anew), in turns with the floor of such a batch: a plain copy
// of each file to a temporary beside it, its fsync and its rename over the file, and one fsync of
// each folder at the end. Two layouts: the 500 tracks in one folder of 20,000 files, and in five
// folders of 100 tracks each (the argument is the folder's size).
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editing/batch_metadata.h"
#include "shell/app_state.h"

namespace {

namespace stdfs = std::filesystem;
using namespace vedided;

constexpr int kTracks = 500;

struct BatchLibrary {
  stdfs::path root;
  std::vector<std::string> tracks;
  std::vector<stdfs::path> folders;
  shell::AppState state;

  BatchLibrary(int folder_size, const std::string& name) {
    root = stdfs::temp_directory_path() / ("vedided-batch-save-" + std::to_string(::getpid()) +
                                           "-" + name + "-" + std::to_string(folder_size));
    stdfs::create_directories(root / "_data");
    root = stdfs::canonical(root);
    const stdfs::path fixture = stdfs::path(VEDIDED_FIXTURES_DIR) / "tags" / "tagged.mp3";
    const int per_folder = std::min(folder_size, kTracks);
    for (int i = 0; i < kTracks; ++i) {
      const stdfs::path folder = root / ("album-" + std::to_string(i / per_folder));
      if (i % per_folder == 0) {
        stdfs::create_directories(folder);
        folders.push_back(folder);
        for (int f = per_folder; f < folder_size; ++f) {
          std::ofstream(folder / ("other-" + std::to_string(f) + ".txt")) << f;
        }
      }
      const stdfs::path track = folder / ("track-" + std::to_string(i) + ".mp3");
      stdfs::copy_file(fixture, track);
      tracks.push_back(track.string());
    }
    (void)state.library_root.set(root);
  }
  ~BatchLibrary() {
    std::error_code ec;
    stdfs::remove_all(root, ec);
  }
};

// The floor: each file copied whole to a temporary in its folder, fsynced and renamed over it;
// each folder fsynced once after its last rename.
bool copy_sync_rename(const std::string& track) {
  const std::string temp = track + ".copy";
  const int in = ::open(track.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = in >= 0 && out >= 0;
  char buffer[65536];
  for (ssize_t got = 0; ok && (got = ::read(in, buffer, sizeof buffer)) != 0;) {
    ok = got > 0 && ::write(out, buffer, static_cast<size_t>(got)) == got;
  }
  ok = ok && ::fsync(out) == 0;
  if (in >= 0) ::close(in);
  if (out >= 0) ok = ::close(out) == 0 && ok;
  return ok && std::rename(temp.c_str(), track.c_str()) == 0;
}

bool sync_folder(const stdfs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool ok = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

bool floor_batch(const BatchLibrary& lib) {
  bool ok = true;
  for (const std::string& track : lib.tracks) ok = copy_sync_rename(track) && ok;
  for (const stdfs::path& folder : lib.folders) ok = sync_folder(folder) && ok;
  return ok;
}

double millis_of(const std::function<bool()>& run, bool& ok) {
  const auto start = std::chrono::steady_clock::now();
  ok = run() && ok;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// The batch and its floor in turns, each on a library of its own, the one that goes first
// alternating: what a new file costs the file system (ext4 looks past the inodes deleted in the
// last seconds for a free one) then weighs on both alike. The iteration's time is the batch's;
// the counters give both sums and their ratio.
void BM_BatchUpdateMetadataAgainstFloor(benchmark::State& state) {
  const int folder_size = static_cast<int>(state.range(0));
  BatchLibrary lib(folder_size, "batch");
  BatchLibrary floor(folder_size, "floor");
  std::string album = "Album ";
  double batch_ms = 0;
  double floor_ms = 0;
  bool ok = true;
  int turn = 0;
  for (auto _ : state) {
    album.append(1100, 'x');  // more than the padding: the file grows
    const auto batch = [&] {
      auto saved = editing::batch_update_metadata(lib.state, lib.tracks, std::nullopt, album,
                                                  tags::taglib_tag_writer());
      return saved && saved->size() == lib.tracks.size();
    };
    const auto copies = [&] { return floor_batch(floor); };
    state.PauseTiming();
    if (turn % 2 == 1) floor_ms += millis_of(copies, ok);
    state.ResumeTiming();
    batch_ms += millis_of(batch, ok);
    state.PauseTiming();
    if (turn % 2 == 0) floor_ms += millis_of(copies, ok);
    state.ResumeTiming();
    ++turn;
  }
  if (!ok) state.SkipWithError("a save or a copy failed");
  state.counters["batch_ms"] = batch_ms / turn;
  state.counters["floor_ms"] = floor_ms / turn;
  state.counters["x_floor"] = floor_ms > 0 ? batch_ms / floor_ms : 0;
}
BENCHMARK(BM_BatchUpdateMetadataAgainstFloor)
    ->Arg(20000)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
