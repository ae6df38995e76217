// batch_update_metadata saving 500 tracks whose album grows past the tag's padding every round (so
// every save writes the whole file anew), next to the floor of such a batch in the same run: a
// plain copy of each file to a temporary beside it, its fsync and its rename over the file, and
// one fsync of each folder at the end. Two layouts: the 500 tracks in one folder of 20,000 files,
// and in five folders of 100 tracks each (the argument is the folder's size).
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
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

  explicit BatchLibrary(int folder_size) {
    root = stdfs::temp_directory_path() /
           ("vedided-batch-save-" + std::to_string(::getpid()) + "-" + std::to_string(folder_size));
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

void BM_BatchUpdateMetadata(benchmark::State& state) {
  BatchLibrary lib(static_cast<int>(state.range(0)));
  std::string album = "Album ";
  for (auto _ : state) {
    album.append(1100, 'x');  // more than the padding: the file grows
    auto saved = editing::batch_update_metadata(lib.state, lib.tracks, std::nullopt, album,
                                                tags::taglib_tag_writer());
    if (!saved || saved->size() != lib.tracks.size()) state.SkipWithError("a save failed");
  }
}
BENCHMARK(BM_BatchUpdateMetadata)
    ->Arg(20000)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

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

void BM_CopyFsyncRenameFloor(benchmark::State& state) {
  BatchLibrary lib(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    bool ok = true;
    for (const std::string& track : lib.tracks) ok = copy_sync_rename(track) && ok;
    for (const stdfs::path& folder : lib.folders) ok = sync_folder(folder) && ok;
    if (!ok) state.SkipWithError("a copy failed");
  }
}
BENCHMARK(BM_CopyFsyncRenameFloor)
    ->Arg(20000)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
