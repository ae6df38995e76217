// The single-track metadata edit on a 50,000-track library (tag write, quick hash, read-back and
// the library.json cycle), next to the library.json cycle alone in the same run; and the reply
// text of get_cover_art for a 5 MB cover, in bytes of JSON text per second.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "editing/cache_cycle.h"
#include "editing/cover_art.h"
#include "editing/track_metadata.h"
#include "library/cache_update.h"
#include "library/track_identity.h"
#include "support/generated_library.h"
#include "support/warm_allocator_main.h"

namespace {

namespace stdfs = std::filesystem;
using namespace vedided;

// Three of the four benchmarks work on one on-disk library, built by whichever runs first and
// deleted at program exit; the fourth needs only memory. The two cycle benchmarks change the same
// record, one through the cache update alone and one through the whole edit, so the gap between
// their times is the cost of the file work. The two cover benchmarks pair up likewise: the full
// command on a song, then only the making of its reply text.
constexpr int kEdited = 25000;

// One library for the whole run, with a real FLAC file at the edited track's path.
struct BenchLibrary {
  stdfs::path root;
  stdfs::path track;
  shell::AppState state;

  BenchLibrary() {
    // The process id keeps two runs at the same time out of each other's folder.
    root = stdfs::temp_directory_path() / ("vedided-editing-bench-" + std::to_string(::getpid()));
    bench::make_library(root);
    // canonical() throws on a path that does not exist, so it has to follow make_library; the
    // track path and the state's root then both start from the resolved form.
    root = stdfs::canonical(root);
    track = root / bench::make_track(kEdited).rel_path;
    stdfs::create_directories(track.parent_path());
    stdfs::copy_file(stdfs::path(VEDIDED_FIXTURES_DIR) / "tags" / "tagged.flac", track);
    (void)state.library_root.set(root);
  }
  ~BenchLibrary() {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, which inside a destructor
    // would end the program.
    stdfs::remove_all(root, ec);
  }
};

BenchLibrary& library_once() {
  // Built on the first call, which each caller makes before its timed loop, so the set-up is not
  // measured.
  static BenchLibrary lib;
  return lib;
}

void BM_LibraryCacheCycleAlone(benchmark::State& state) {
  BenchLibrary& lib = library_once();
  library::TrackV2 record = bench::make_track(kEdited);
  const editing::RecordPlace place{record.rel_path, lib.track.string()};
  int n = 0;
  for (auto _ : state) {
    // The title differs on each pass ("标题 0", "标题 1" and so on), so no pass stores the text of the
    // one before.
    record.title = "标题 " + std::to_string(n++);
    auto stored = library::update_library_cache(
        library::LibraryFolder::open_text(lib.root, fs::system_env()),
        [&](library::LibraryCacheV2& cache, bool) -> Result<bool> {
          if (library::TrackV2* found = editing::find_record(cache.tracks, place)) *found = record;
          return true;
        },
        library::IndexUpdate::kRebuild);
    if (!stored) state.SkipWithError(stored.error().c_str());
  }
}
BENCHMARK(BM_LibraryCacheCycleAlone)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_UpdateTrackMetadata(benchmark::State& state) {
  BenchLibrary& lib = library_once();
  int n = 0;
  for (auto _ : state) {
    editing::TrackMetadataUpdate update;
    update.abs_path = lib.track.string();
    update.title = "标题 " + std::to_string(n++);
    auto edited = editing::update_track_metadata(lib.state, update);
    if (!edited) state.SkipWithError(edited.error().c_str());
  }
}
BENCHMARK(BM_UpdateTrackMetadata)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_GetCoverArt5MB(benchmark::State& state) {
  BenchLibrary& lib = library_once();
  const stdfs::path song = lib.root / "cover.mp3";
  // With no fixed iteration count the library may call this function several times; overwriting
  // starts each call from the fixture without the cover applied earlier.
  stdfs::copy_file(stdfs::path(VEDIDED_FIXTURES_DIR) / "tags" / "tagged.mp3", song,
                   stdfs::copy_options::overwrite_existing);
  std::vector<std::uint8_t> image(5 * 1024 * 1024);
  std::mt19937 random(7);
  for (auto& b : image) b = static_cast<std::uint8_t>(random());
  // JPEG's two opening bytes, set after the random fill because it would overwrite them.
  image[0] = 0xFF;
  image[1] = 0xD8;
  if (Status applied =
          editing::apply_cover_art(lib.state, song.string(), image, tags::taglib_tag_writer());
      !applied) {
    state.SkipWithError(applied.error().c_str());
    return;
  }
  std::size_t reply_bytes = 0;
  for (auto _ : state) {
    auto reply = editing::get_cover_art(lib.state, song.string());
    if (!reply) {
      state.SkipWithError(reply.error().c_str());
      // Leaving here keeps the failed reply from being dereferenced below.
      break;
    }
    reply_bytes = reply->text.size();
    benchmark::DoNotOptimize(reply->text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(reply_bytes) * state.iterations());
  state.counters["reply_MB"] = static_cast<double>(reply_bytes) / 1e6;
}
BENCHMARK(BM_GetCoverArt5MB)->Unit(benchmark::kMillisecond);

void BM_CoverReplyText5MB(benchmark::State& state) {
  std::string bytes(5 * 1024 * 1024, '\0');
  std::mt19937 random(7);
  // The same seed as in BM_GetCoverArt5MB gives the same bytes, except for the two JPEG ones at
  // the front.
  for (auto& b : bytes) b = static_cast<char>(random());
  std::size_t size = 0;
  for (auto _ : state) {
    // A fresh string each pass, so growing its buffer is part of the time.
    std::string out;
    editing::append_cover_reply(out, bytes, "image/jpeg");
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(size) * state.iterations());
}
BENCHMARK(BM_CoverReplyText5MB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return vedided::bench::run_with_warm_allocator(argc, argv); }
