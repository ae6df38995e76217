// batch_rename_tracks over 5,000 real files of a library whose library.json holds 50,000 tracks,
// next to what it cannot do without: the 5,000 bare no-replace renames alone, and one locked
// read-modify-write cycle of that library.json. Each iteration renames every file to the other
// of two names, so the files and their records alternate between two states.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/digest.h"
#include "common/fs.h"
#include "editing/batch_rename.h"
#include "library/cache_update.h"
#include "library/data_paths.h"
#include "library/track_identity.h"
#include "shell/app_state.h"
#include "support/generated_library.h"
#include "support/warm_allocator_main.h"

namespace {

namespace stdfs = std::filesystem;
using vedided::library::LibraryCacheV2;
using vedided::library::TrackV2;

// Times the rename command beside its two lower bounds, all on one BenchLibrary that is built on
// first use and shared by the benchmarks. Its constructor writes the files and the cache, and
// items() and files() turn the stored stems into rename arguments before a timed loop starts. The
// benchmarks that move files flip at_a on each pass and finish with the files on side "a", because
// the cache is first written with the "a" names and the next benchmark starts from there.
constexpr int kTracks = 50000;
constexpr int kRenamed = 5000;
// Folders are chosen by i % 250, so each holds 20 of the real files and 200 of the records; track
// 251 goes to "Album 1".
constexpr int kFolders = 250;

// Drops each event and answers ok, so delivering events adds next to nothing to the measured
// rename.
class NoEvents final : public vedided::host::EventSink {
 public:
  vedided::Status emit(std::string_view, std::string) override { return vedided::ok_status(); }
};

// The library: files "Album k/song-i-a.flac" for the renamed tracks, records for those and for
// 45,000 more that have no file (only the cache's size matters for them).
class BenchLibrary {
 public:
  BenchLibrary() {
    // mkdtemp fills in the XXXXXX in place, so this must be a writable string; afterwards it holds
    // the new folder's name.
    std::string tmpl = (stdfs::temp_directory_path() / "vedided-rename-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    root_ = stdfs::path(tmpl) / "Music";
    stdfs::create_directories(vedided::library::data_dir_path(root_));
    LibraryCacheV2 cache;
    cache.last_scan = 1700000000000;
    for (int i = 0; i < kTracks; ++i) {
      const std::string folder = "Album " + std::to_string(i % kFolders);
      TrackV2 t;
      t.name = "song-" + std::to_string(i) + "-a.flac";
      // Set before abs_path, id and file_hash, which derive from it. The hash is taken of the path
      // because the real files all have the same content and would share a single hash.
      t.rel_path = folder + "/" + t.name;
      t.abs_path = (root_ / t.rel_path).string();
      t.id = vedided::library::track_id_from_rel_path(t.rel_path);
      t.size = 1024;
      t.file_hash = vedided::bench::sha256_hex_of(t.rel_path);
      // The last 5,000 tracks repeat the acoustic ids of the first 5,000, so each renamed track
      // shares its id with a record that has no file: track 12 with track 45012.
      t.acoust_id = vedided::bench::sha256_hex_of("acoustic " + std::to_string(i % 45000));
      t.duration = 200.25;
      t.format = "flac";
      t.title = "Title " + std::to_string(i);
      t.artist = "Artist " + std::to_string(i % 997);
      t.source = "scanned";
      t.version = 2;
      cache.tracks.push_back(std::move(t));
      if (i < kRenamed) {
        stdfs::create_directories(root_ / folder);
        // t has been moved from, so the path comes from the stored record. The 1,024 bytes agree
        // with the size recorded there.
        std::ofstream(root_ / cache.tracks.back().rel_path) << std::string(1024, 'x');
        for (const char* side : {"a", "b"}) {
          // Both names are kept as stems without extension, although only the "a" file exists on
          // disk at this point.
          stems_[side].push_back(root_ / folder / ("song-" + std::to_string(i) + "-" + side));
        }
      }
    }
    vedided::library::rebuild_acoust_index(cache);
    if (!vedided::library::LibraryCacheCycle(
             vedided::library::LibraryFolder::open_text(root_, vedided::fs::system_env()))
             .write(cache))
      std::abort();
    (void)state_.library_root.set(root_);
  }
  ~BenchLibrary() {
    std::error_code ec;
    // root_ is the "Music" folder inside the temporary one, so the parent has to go to leave
    // nothing behind.
    stdfs::remove_all(root_.parent_path(), ec);
  }

  // The items that rename every file from side `from` to the other side.
  std::vector<vedided::editing::RenameItem> items(const char* from, const char* to) {
    // Each item pairs a full path with a bare new stem: for i = 3 from "a" to "b", ".../Album
    // 3/song-3-a.flac" and "song-3-b". Only "a" and "b" have stems; another side would index into
    // an empty vector.
    std::vector<vedided::editing::RenameItem> out;
    for (int i = 0; i < kRenamed; ++i) {
      out.push_back({stems_[from][i].string() + ".flac", stems_[to][i].filename().string()});
    }
    return out;
  }
  std::vector<stdfs::path> files(const char* side) {
    std::vector<stdfs::path> out;
    for (const auto& stem : stems_[side]) out.push_back(stem.string() + ".flac");
    return out;
  }
  const stdfs::path& root() const { return root_; }
  vedided::shell::AppState& state() { return state_; }

 private:
  stdfs::path root_;
  std::map<std::string, std::vector<stdfs::path>> stems_;
  vedided::shell::AppState state_;
};

BenchLibrary& library() {
  static BenchLibrary lib;
  return lib;
}

void BM_BatchRename5000In50000(benchmark::State& st) {
  BenchLibrary& lib = library();
  const auto forth = lib.items("a", "b");
  const auto back = lib.items("b", "a");
  NoEvents events;
  bool at_a = true;
  for (auto _ : st) {
    auto results = vedided::editing::batch_rename_tracks(lib.state(), events, at_a ? forth : back,
                                                         vedided::fs::system_env());
    if (!results || !results->back().success) st.SkipWithError("a rename failed");
    at_a = !at_a;
  }
  // After an even number of passes, such as the six registered below, the files are already back
  // on "a"; an odd number needs this extra, untimed batch.
  if (!at_a)
    (void)vedided::editing::batch_rename_tracks(lib.state(), events, back,
                                                vedided::fs::system_env());
}

void BM_BareRenames5000(benchmark::State& st) {
  BenchLibrary& lib = library();
  const auto a = lib.files("a");
  const auto b = lib.files("b");
  bool at_a = true;
  for (auto _ : st) {
    const auto& from = at_a ? a : b;
    const auto& to = at_a ? b : a;
    for (int i = 0; i < kRenamed; ++i) {
      if (!vedided::fs::rename_no_replace(from[i], to[i], vedided::fs::system_env()))
        st.SkipWithError("rename failed");
    }
    at_a = !at_a;
  }
  // These renames bypass the cache, so files left on "b" would not match its records when the
  // batch benchmark starts.
  if (!at_a) {
    for (int i = 0; i < kRenamed; ++i)
      (void)vedided::fs::rename_no_replace(b[i], a[i], vedided::fs::system_env());
  }
}

void BM_CacheCycle50000(benchmark::State& st) {
  BenchLibrary& lib = library();
  for (auto _ : st) {
    // The callback leaves the cache unchanged, so the time is that of the cycle itself, with the
    // index rebuild that kRebuild asks for.
    auto done = vedided::library::update_library_cache(
        vedided::library::LibraryFolder::open_text(lib.root(), vedided::fs::system_env()),
        [](LibraryCacheV2&, bool) -> vedided::Result<bool> { return true; },
        vedided::library::IndexUpdate::kRebuild);
    if (!done) st.SkipWithError("cache cycle failed");
  }
}

BENCHMARK(BM_BareRenames5000)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_CacheCycle50000)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_BatchRename5000In50000)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace

int main(int argc, char** argv) { return vedided::bench::run_with_warm_allocator(argc, argv); }
