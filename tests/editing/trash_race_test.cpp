// The deletes under a root whose parent or grand-parent is exchanged for a link to a look-alike
// library at a moment of the command: nothing outside is trashed or written, and nothing inside
// is lost.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/still_named.h"
#include "editing/trash_delete.h"
#include "library/cache_update.h"
#include "library/data_paths.h"
#include "library/track_identity.h"
#include "test_support/child_process.h"
#include "test_support/files.h"
#include "test_support/library_cache_fixture.h"
#include "test_support/link_swapper.h"
#include "test_support/look_alike_library.h"
#include "test_support/step_hook_env.h"
#include "test_support/temp_dir.h"

namespace vedided::editing {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using test_support::put;
using test_support::slurp;
using test_support::tree_snapshot;

constexpr const char* kOutsideTags =
    R"({"version":2,"tagGroups":[],"audioAssignments":{"gone":["t-out"]}})";
constexpr const char* kInsideTags =
    R"({"version":2,"tagGroups":[],"audioAssignments":{"gone":["t1"],"kept":["t2"]}})";

// A trash that moves each file into a folder of its own by its path, as the desktop's does, and
// runs `after` once the first file is in it.
class MovingTrash final : public host::Trash {
 public:
  explicit MovingTrash(stdfs::path dir) : dir_(std::move(dir)) { stdfs::create_directories(dir_); }
  Status move_to_trash(const stdfs::path& path) override {
    std::error_code ec;
    stdfs::rename(path, dir_ / std::to_string(taken.size()), ec);
    if (ec) return Error{ec.message()};
    taken.push_back(path);
    if (after && taken.size() == 1) after();
    return ok_status();
  }
  std::vector<stdfs::path> taken;
  std::function<void()> after;

 private:
  stdfs::path dir_;
};

class TrashRace : public ::testing::Test {
 protected:
  void SetUp() override {
    // The same names on both sides: the look-alike lists the same paths as its own.
    for (const stdfs::path& lib : {root(), outside()}) {
      const std::string side = lib == root() ? "inside" : "OUTSIDE";
      put(lib / "Album" / "a.mp3", side + " a");
      put(lib / "Album" / "a.lrc", side + " lyric");
      put(lib / "b.flac", side + " b");
      store_cache(lib, {track("Album/a.mp3", "gone"), track("b.flac", "kept")});
    }
    put(library::tag_state_path(root()), kInsideTags);
    put(library::tag_state_path(outside()), kOutsideTags);
    outside_before_ = tree_snapshot(outside());
  }

  stdfs::path root() const { return libs_.root(); }
  stdfs::path outside() const { return libs_.outside(); }
  stdfs::path a() const { return root() / "Album" / "a.mp3"; }

  library::TrackV2 track(const std::string& rel, const std::string& acoust) const {
    library::TrackV2 t;
    t.rel_path = rel;
    t.id = library::track_id_from_rel_path(rel);
    t.abs_path = (root() / rel).string();  // the root's own paths, on both sides
    t.name = stdfs::path(rel).filename().string();
    t.file_hash = "hash-" + rel;
    t.acoust_id = acoust;
    t.source = "scanned";
    t.version = 2;
    return t;
  }
  static void store_cache(const stdfs::path& lib, std::vector<library::TrackV2> tracks) {
    library::LibraryCacheV2 cache;
    cache.tracks = std::move(tracks);
    ASSERT_TRUE(test_support::store_library_cache(lib, cache).ok());
  }
  std::vector<std::string> cached_paths() const { return test_support::cached_rel_paths(root()); }
  void expect_outside_untouched() const { EXPECT_EQ(tree_snapshot(outside()), outside_before_); }

  // Deletes the track with its lyric file, the folder of `level` exchanged for its link right
  // after the audio file went to the trash (and back once the command returned): the lyric file's
  // path then names the look-alike's.
  Status delete_swapped_after_trash(int level, fs::FsEnv& env) {
    trash_.taken.clear();
    trash_.after = [this, level] { ASSERT_TRUE(libs_.exchange(level)); };
    Status result = delete_track_to_trash(trash_, a().string(), true, root().string(), env);
    trash_.after = nullptr;
    EXPECT_TRUE(libs_.exchange(level));
    return result;
  }

  test_support::TempDir tmp_;
  test_support::LookAlikeLibrary libs_{tmp_.path()};
  MovingTrash trash_{tmp_.path() / "trash"};
  std::map<std::string, std::string> outside_before_;
};

TEST_F(TrashRace, ASwapAfterTheTrashWritesTheOwnCacheAndTrashesNothingOutside) {
  for (const int level : {1, 2}) {
    SCOPED_TRACE("level " + std::to_string(level));
    SetUp();
    Status result = delete_swapped_after_trash(level, fs::system_env());
    ASSERT_TRUE(result.ok()) << result.error();
    expect_outside_untouched();
    EXPECT_EQ(trash_.taken, std::vector<stdfs::path>{a()});
    EXPECT_EQ(slurp(root() / "Album" / "a.lrc"), "inside lyric");  // refused, not lost
    EXPECT_EQ(cached_paths(), std::vector<std::string>{"b.flac"});
  }
}

// Without openat2 the descriptor check refuses what the moved root holds: the own cache may stay
// as it was, but nothing outside is written.
TEST_F(TrashRace, WithoutOpenat2ASwapAfterTheTrashWritesNothingOutside) {
  for (const int level : {1, 2}) {
    SCOPED_TRACE("level " + std::to_string(level));
    SetUp();
    const std::string not_run = test_support::in_child(
        [] { return std::string(); },
        [&] {
          test_support::StepHookEnv no_openat2(
              "", [] {}, true);
          Status result = delete_swapped_after_trash(level, no_openat2);
          ASSERT_TRUE(result.ok()) << result.error();
          expect_outside_untouched();
          const auto cached = cached_paths();
          EXPECT_TRUE(cached == std::vector<std::string>{"b.flac"} ||
                      cached == (std::vector<std::string>{"Album/a.mp3", "b.flac"}));
        });
    ASSERT_EQ(not_run, "");
  }
}

// The swap right before the track is handed to the trash: its path names the look-alike's file
// now, so the delete is refused and both files stay.
TEST_F(TrashRace, ASwapRightBeforeTheTrashIsRefused) {
  for (const int level : {1, 2}) {
    SCOPED_TRACE("level " + std::to_string(level));
    bool swapped = false;
    test_support::StepHookEnv env(a().string(), [&] { swapped = libs_.exchange(level); });
    Status result = delete_track_to_trash(trash_, a().string(), false, root().string(), env);
    ASSERT_TRUE(swapped);
    ASSERT_TRUE(libs_.exchange(level));
    EXPECT_EQ(result.error(), std::string("failed to move to trash: ") + fs::kChangedMeanwhile);
    EXPECT_TRUE(trash_.taken.empty());
    EXPECT_EQ(slurp(a()), "inside a");
    EXPECT_EQ(cached_paths(), (std::vector<std::string>{"Album/a.mp3", "b.flac"}));
    expect_outside_untouched();
  }
}

// The batch's tag merge with the swap held between its read of the tag state and its read of the
// cache: the merge reads and writes the library's own files; the deletes that follow while the
// link stands are refused.
TEST_F(TrashRace, ABatchMergeWithASwapMidwayWritesTheOwnTagState) {
  for (const int level : {1, 2}) {
    SCOPED_TRACE("level " + std::to_string(level));
    SetUp();
    bool swapped = false;
    test_support::StepHookEnv env(std::string(library::kLibraryCacheFileName),
                                  [&] { swapped = libs_.exchange(level); });
    auto result =
        batch_delete_tracks(trash_, {a().string()}, true, root().string(),
                            std::map<std::string, std::string>{{a().string(), "kept"}}, env);
    ASSERT_TRUE(swapped);
    ASSERT_TRUE(libs_.exchange(level));
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(json::parse(slurp(library::tag_state_path(root())))["audioAssignments"],
              json::parse(R"({"kept":["t2","t1"]})"));
    EXPECT_TRUE(trash_.taken.empty());
    EXPECT_EQ(slurp(a()), "inside a");
    expect_outside_untouched();
  }
}

// A swapper keeps exchanging the root's parent with the link while tracks are deleted one after
// another (until one got through while it swapped), each listed in both caches: the look-alike's
// cache is never written, and every delete that succeeded is gone from the library's own cache.
// (The look-alike holds no files at the tracks' paths: a swap between the check and the trash's own
// use of the path then fails the move rather than taking an outside file.)
TEST_F(TrashRace, ARacingSwapperNeverWritesTheOutsideCache) {
  std::vector<library::TrackV2> tracks;
  for (int i = 0; i < 30; ++i) tracks.push_back(track("t" + std::to_string(i) + ".mp3", ""));
  for (const library::TrackV2& t : tracks) put(t.abs_path, "inside");
  store_cache(root(), tracks);
  store_cache(outside(), tracks);
  stdfs::remove_all(outside() / "Album");
  stdfs::remove(outside() / "b.flac");
  const auto outside_before = tree_snapshot(outside());

  MovingTrash trash(tmp_.path() / "trash2");
  int deleted = 0;
  unsigned long swaps = 0;
  std::vector<std::string> gone;
  {
    test_support::ExchangeSwapper swapper(libs_.folder(1), libs_.link(1));
    // Each track in turn, and the ones still there again, until a delete got through while the
    // swapper has swapped: on a loaded machine the swapper can win every one of the first tries.
    const test_support::RaceRounds rounds(static_cast<int>(tracks.size()));
    for (int i = 0;
         gone.size() < tracks.size() && rounds.go_on(i, deleted > 0 && swapper.swaps() > 0); ++i) {
      const library::TrackV2& t = tracks[static_cast<size_t>(i) % tracks.size()];
      if (std::find(gone.begin(), gone.end(), t.rel_path) != gone.end()) continue;
      if (delete_track_to_trash(trash, t.abs_path, true, root().string(), fs::system_env()).ok()) {
        ++deleted;
        gone.push_back(t.rel_path);
      }
    }
    swaps = swapper.swaps();
  }
  EXPECT_EQ(tree_snapshot(outside()), outside_before);
  for (const std::string& rel : cached_paths()) {
    EXPECT_EQ(std::find(gone.begin(), gone.end(), rel), gone.end()) << rel;
  }
  for (const library::TrackV2& t : tracks) {
    const bool taken = std::find(gone.begin(), gone.end(), t.rel_path) != gone.end();
    EXPECT_EQ(stdfs::exists(t.abs_path), !taken) << t.rel_path;
  }
  EXPECT_GT(deleted, 0);
  EXPECT_GT(swaps, 0u);
}

}  // namespace
}  // namespace vedided::editing
