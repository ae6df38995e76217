#include "editing/trash_delete.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "edit_library.h"
#include "editing/tag_merge.h"
#include "library/tag_state/tag_state_store.h"
#include "test_support/files.h"

namespace vedided::editing {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using test_support::put;
using test_support::slurp;

// A trash that moves files into a folder of its own, remembers the order, and refuses the paths
// it is told to.
class FolderTestTrash final : public host::Trash {
 public:
  explicit FolderTestTrash(stdfs::path dir) : dir_(std::move(dir)) {
    stdfs::create_directories(dir_);
  }
  Status move_to_trash(const stdfs::path& path) override {
    // Recorded before the refusal check, so `order` also holds refused requests. Its size then
    // names the moved file ("1", "2" and so on), which keeps files of the same name apart.
    order.push_back(path);
    if (refuse.contains(path)) return Error{"refused"};
    std::error_code ec;
    stdfs::rename(path, dir_ / std::to_string(order.size()), ec);
    if (ec) return Error{ec.message()};
    return ok_status();
  }
  std::vector<stdfs::path> order;
  std::set<stdfs::path> refuse;

 private:
  stdfs::path dir_;
};

class TrashDelete : public testing::EditLibrary {
 protected:
  void SetUp() override {
    EditLibrary::SetUp();
    put(root_ / "Album" / "a.mp3", "a");
    put(root_ / "Album" / "a.lrc", "la");
    put(root_ / "Album" / "a.txt", "ta");
    put(root_ / "b.flac", "b");
  }
  stdfs::path a() const { return root_ / "Album" / "a.mp3"; }
  Status delete_one(const stdfs::path& p, bool lyric) {
    return delete_track_to_trash(trash_, p.string(), lyric, root_.string(), fs::system_env());
  }
  // `merge` maps the path of a deleted track to the key that receives its tags. No map and an
  // empty map both mean that no tags are merged.
  Result<std::vector<std::string>> delete_many(
      std::vector<std::string> paths, bool lyrics,
      std::optional<std::map<std::string, std::string>> merge = std::nullopt) {
    return batch_delete_tracks(trash_, paths, lyrics, root_.string(), merge, fs::system_env());
  }
  void store_tags(const std::string& text) { put(library::tag_state_path(root_), text); }
  json tags() const { return json::parse(slurp(library::tag_state_path(root_))); }

  FolderTestTrash trash_{tmp_.path() / "trash"};
};

// The empty `order` shows that the trash was not even asked: existence is checked before any file
// or record is touched.
TEST_F(TrashDelete, SingleMissingPathTouchesNothing) {
  store_tracks({record("Album/a.mp3")});
  const std::string cache = slurp(cache_file());
  Status s = delete_one(root_ / "Album" / "gone.mp3", true);
  EXPECT_EQ(s.error(), "file does not exist");
  EXPECT_TRUE(trash_.order.empty());
  EXPECT_EQ(slurp(cache_file()), cache);
}

// Two cue tracks share one audio file: their relative paths differ, but abs_path is the same, so
// one delete drops both. The record of b.flac moves from index 1 to 0, and the acoustic index has
// to follow: "x" now lists 0 alone.
TEST_F(TrashDelete, SingleTrashesAudioThenLyricsAndDropsEveryRecordOfThePath) {
  library::TrackV2 cue1 = record("Album/a.mp3#track1", "x");
  cue1.abs_path = a().string();
  library::TrackV2 cue2 = cue1;
  cue2.rel_path = "Album/a.mp3#track2";
  store_tracks({cue1, record("b.flac", "x"), cue2});
  ASSERT_TRUE(delete_one(a(), true).ok());
  EXPECT_EQ(trash_.order,
            (std::vector<stdfs::path>{a(), root_ / "Album" / "a.lrc", root_ / "Album" / "a.txt"}));
  library::LibraryCacheV2 after = load();
  ASSERT_EQ(after.tracks.size(), 1u);
  EXPECT_EQ(after.tracks[0].rel_path, "b.flac");
  EXPECT_EQ(after.acoust_index->at("x"), (std::vector<std::uint64_t>{0}));
}

// A track that could not be trashed keeps its lyrics. A refused .lrc neither fails the delete nor
// stops the .txt after it from being trashed.
TEST_F(TrashDelete, SingleAudioFailureKeepsLyricsLyricFailureIsSilent) {
  trash_.refuse = {a()};
  EXPECT_EQ(delete_one(a(), true).error(), "failed to move to trash: refused");
  EXPECT_TRUE(stdfs::exists(root_ / "Album" / "a.lrc"));
  EXPECT_TRUE(stdfs::exists(root_ / "Album" / "a.txt"));

  // Replaces the set, so the audio file is accepted this time.
  trash_.refuse = {root_ / "Album" / "a.lrc"};
  EXPECT_TRUE(delete_one(a(), true).ok());
  EXPECT_FALSE(stdfs::exists(a()));
  EXPECT_FALSE(stdfs::exists(root_ / "Album" / "a.txt"));

  ASSERT_TRUE(delete_one(root_ / "b.flac", false).ok());
  EXPECT_EQ(trash_.order.back(), root_ / "b.flac");
}

TEST_F(TrashDelete, SingleLeavesAnAbsentOrDamagedCacheAlone) {
  ASSERT_TRUE(delete_one(root_ / "b.flac", false).ok());
  EXPECT_FALSE(stdfs::exists(cache_file()));
  put(cache_file(), "[1,");
  ASSERT_TRUE(delete_one(a(), false).ok());
  EXPECT_EQ(slurp(cache_file()), "[1,");
}

TEST_F(TrashDelete, BatchListsLyricsBeforeTheirTrackAndCombinesFailures) {
  auto none = delete_many({}, true);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());

  auto done = delete_many({a().string(), (root_ / "b.flac").string()}, true);
  ASSERT_TRUE(done.ok()) << done.error();
  const std::string lrc = (root_ / "Album" / "a.lrc").string();
  const std::string txt = (root_ / "Album" / "a.txt").string();
  EXPECT_EQ(*done, (std::vector<std::string>{lrc + " (歌词)", txt + " (歌词)", a().string(),
                                             (root_ / "b.flac").string()}));

  put(root_ / "c.mp3", "c");
  put(root_ / "c.lrc", "lc");
  put(root_ / "d.mp3", "d");
  put(root_ / "d.lrc", "ld");
  trash_.refuse = {root_ / "c.mp3", root_ / "d.lrc"};
  const std::string c = (root_ / "c.mp3").string();
  const std::string d = (root_ / "d.mp3").string();
  // The second d finds its file already gone and is reported as missing, while the first one
  // trashed the track and failed only on its lyric file. Failures are joined in the order of the
  // request, and a single one turns the whole result into an error, although d.mp3 was deleted.
  auto failed = delete_many({c, d, d}, true);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "部分文件删除失败:\n" + c + ": 删除失败 - refused\n" +
                                (root_ / "d.lrc").string() + ": 删除失败 - refused\n" + d +
                                ": 文件不存在");
  EXPECT_TRUE(stdfs::exists(root_ / "c.lrc"));  // its track is still there
  EXPECT_FALSE(stdfs::exists(root_ / "d.mp3"));
  EXPECT_FALSE(stdfs::exists(cache_file()));  // the batch never writes the cache
}

TEST(TagMerge, CarriesMissingIdsToTheKeptKey) {
  struct Case {
    std::map<std::string, std::vector<std::string>> before;
    std::string deleted, kept;
    std::map<std::string, std::vector<std::string>> after;
  };
  // In the first case k has b and c, so of a and b only a is appended, giving b, c, a. Duplicates
  // within the deleted list are dropped too. Merging a key into itself must not lose its entry, an
  // empty list disappears without creating k, and an empty deleted key changes nothing.
  const Case cases[] = {
      {{{"d", {"a", "b"}}, {"k", {"b", "c"}}}, "d", "k", {{"k", {"b", "c", "a"}}}},
      {{{"d", {"a", "a", "b"}}}, "d", "k", {{"k", {"a", "b"}}}},
      {{{"k", {"x"}}}, "k", "k", {{"k", {"x"}}}},
      {{{"d", {}}}, "d", "k", {}},
      {{{"id-of-d", {"t"}}}, "", "k", {{"id-of-d", {"t"}}}},
  };
  for (const Case& c : cases) {
    library::LibraryStateV2 state;
    for (const auto& [k, v] : c.before) state.audio_assignments[k] = v;
    merge_tag_assignments(state, c.deleted, c.kept);
    // Copied into a std::map so that the comparison has the type of `after` and does not depend on
    // the container's own order.
    std::map<std::string, std::vector<std::string>> got(state.audio_assignments.begin(),
                                                        state.audio_assignments.end());
    EXPECT_EQ(got, c.after) << c.deleted << " -> " << c.kept;
  }
}

// The request names a path, and the cache supplies the acoustic id under which its tags are
// stored. A path that the cache lacks is skipped without an error. Assignments move to the kept
// key, but stories stay under the old one, and the rewrite drops the unknown "extra".
TEST_F(TrashDelete, BatchMergesTagsBeforeDeleting) {
  library::TrackV2 copy = record("Album/a.mp3", "ac-deleted");
  store_tracks({copy, record("b.flac", "ac-kept")});
  store_tags(R"({"version":2,"tagGroups":[],"audioAssignments":{"ac-deleted":["a","b"],)"
             R"("ac-kept":["b","c"]},"trackStories":{"ac-deleted":"story"},"extra":1})");
  auto done = delete_many({a().string()}, false,
                          std::map<std::string, std::string>{{a().string(), "ac-kept"},
                                                             {"/not/in/cache.mp3", "ac-kept"}});
  ASSERT_TRUE(done.ok()) << done.error();
  json state = tags();
  EXPECT_EQ(state["audioAssignments"], (json{{"ac-kept", {"b", "c", "a"}}}));
  EXPECT_EQ(state["trackStories"], (json{{"ac-deleted", "story"}}));
  EXPECT_FALSE(state.contains("extra"));
}

TEST_F(TrashDelete, BatchWritesNoTagStateWithoutAMergeOrADocument) {
  auto merge = std::map<std::string, std::string>{{a().string(), "k"}};
  ASSERT_TRUE(delete_many({a().string()}, false, merge).ok());
  EXPECT_FALSE(stdfs::exists(library::tag_state_path(root_)));

  // The unknown "extra" key would vanish in a rewrite, as the merge test shows, so equal text
  // means that the document was not written.
  const std::string held = R"({"version":2,"tagGroups":[],"audioAssignments":{},"extra":1})";
  store_tags(held);
  ASSERT_TRUE(
      delete_many({(root_ / "b.flac").string()}, false, std::map<std::string, std::string>{}).ok());
  EXPECT_EQ(slurp(library::tag_state_path(root_)), held);
}

// Uses the trash of the dispatch fixture's host, not trash_. A null mergeTagsFor is accepted as no
// merge, and b.flac has no lyric file, so the reply lists the track alone.
TEST_F(TrashDelete, CommandsReachTheHostTrash) {
  EXPECT_EQ(call("delete_track_to_trash",
                 {{"absPath", a().string()}, {"deleteLyric", false}, {"libraryRoot", root_}}),
            "null");
  EXPECT_EQ(call("batch_delete_tracks", {{"absPaths", {(root_ / "b.flac").string()}},
                                         {"deleteLyrics", true},
                                         {"libraryRoot", root_},
                                         {"mergeTagsFor", nullptr}}),
            json::array({(root_ / "b.flac").string()}).dump());
  EXPECT_EQ(fx_.host().fake_trash().trashed(), (std::vector<stdfs::path>{a(), root_ / "b.flac"}));
}

}  // namespace
}  // namespace vedided::editing
