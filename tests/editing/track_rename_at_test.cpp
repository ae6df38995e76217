/*
 * Checks rename_track_at, which renames a track and its lyric file relative to open folder
 * descriptors, and the undo() of the object it returns. The folders come from open_folder, which
 * resolves them beneath the library root and refuses one that leads out of it. Most checks compare
 * whole folder listings, so a lost or stray file shows as well as a wrong name.
 */
#include "editing/track_rename_at.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/still_named.h"
#include "test_support/fault_injection_env.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace vedided::editing {
namespace {

namespace stdfs = std::filesystem;
using test_support::names_in;
using test_support::put;
using test_support::slurp;

constexpr RenameTexts kTexts{"rename failed: ", "rename lrc failed: "};

// `folder` opened beneath the library folder `root`, as the commands open their folders.
Result<UniqueFd> open_folder(const stdfs::path& root, const stdfs::path& folder) {
  return open_folder_at(library::LibraryFolder::open(root, fs::system_env()), folder);
}

// Folder d holds a track with a .lrc and a .txt of the same stem, and e is the empty target for
// moves. The .txt shows that only the .lrc follows the track.
class TrackRenameAt : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = stdfs::canonical(dir_.path());
    put(root_ / "d" / "A.mp3", "audio");
    put(root_ / "d" / "A.lrc", "lyric");
    put(root_ / "d" / "A.txt", "text");
    stdfs::create_directories(root_ / "e");
    Result<UniqueFd> d = open_folder(root_, root_ / "d");
    Result<UniqueFd> e = open_folder(root_, root_ / "e");
    ASSERT_TRUE(d.ok() && e.ok());
    d_ = std::move(*d);
    e_ = std::move(*e);
  }

  // Declared before the descriptors and so destroyed after them: the folders are closed before the
  // directory goes.
  test_support::TempDir dir_;
  stdfs::path root_;
  UniqueFd d_, e_;
};

// A.flac still has the stem A, so A.lrc already fits and stays. A rename to the track's own name
// succeeds and changes nothing, even though that name is taken by the track itself.
TEST_F(TrackRenameAt, TheLyricFollowsOnlyToAFreeName) {
  struct Case {
    const char* name;
    const char* to;
    const char* taken;  // put beside the track first, when set
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"a new stem", "B.mp3", nullptr, {"A.txt", "B.lrc", "B.mp3"}},
      {"the lyric name taken", "B.mp3", "B.lrc", {"A.lrc", "A.txt", "B.lrc", "B.mp3"}},
      {"the same stem", "A.flac", nullptr, {"A.flac", "A.lrc", "A.txt"}},
      {"its own name", "A.mp3", nullptr, {"A.lrc", "A.mp3", "A.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stdfs::remove_all(root_ / "d");
    put(root_ / "d" / "A.mp3", "audio");
    put(root_ / "d" / "A.lrc", "lyric");
    put(root_ / "d" / "A.txt", "text");
    if (c.taken) put(root_ / "d" / c.taken, "other");
    // The fixture's d_ still refers to the folder just removed, so the new one needs its own
    // descriptor.
    Result<UniqueFd> d = open_folder(root_, root_ / "d");
    ASSERT_TRUE(d.ok());
    // The -1 passes no opened track, so the name is not compared with a descriptor as it is in the
    // RefusesANameThatNoLongerNamesTheOpenedTrack test.
    auto renamed =
        rename_track_at({d->get(), "A.mp3"}, {d->get(), c.to}, -1, kTexts, fs::system_env());
    ASSERT_TRUE(renamed.ok()) << renamed.error();
    EXPECT_EQ(names_in(root_ / "d"), c.after);
    if (c.taken) {
      EXPECT_EQ(slurp(root_ / "d" / c.taken), "other");
    }
  }
}

TEST_F(TrackRenameAt, MovesTrackAndLyricIntoAnotherFolderAndUndoesBoth) {
  auto moved =
      rename_track_at({d_.get(), "A.mp3"}, {e_.get(), "A.mp3"}, -1, kTexts, fs::system_env());
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(names_in(root_ / "e"), (std::vector<std::string>{"A.lrc", "A.mp3"}));
  EXPECT_EQ(names_in(root_ / "d"), std::vector<std::string>{"A.txt"});
  moved->undo();
  EXPECT_TRUE(stdfs::is_empty(root_ / "e"));
  EXPECT_EQ(slurp(root_ / "d" / "A.lrc"), "lyric");
  EXPECT_EQ(slurp(root_ / "d" / "A.mp3"), "audio");
}

// The lyric rename fails: the audio file gets its old name back, and the error says so.
TEST_F(TrackRenameAt, AFailedLyricRenameLeavesBothAsTheyWere) {
  // The second no-replace rename is the lyric file's. The fault hits that one call, so the rename
  // that puts the audio file back can succeed. As both files end where they began, the second pass
  // can use the same folders.
  for (int target : {0, 1}) {
    SCOPED_TRACE(target == 0 ? "rename in the folder" : "move to another folder");
    fs::FaultInjectionEnv env{fs::system_env()};
    env.fail_nth(fs::FsCall::kRenameNoReplace, 2, EACCES);
    const int to = target == 0 ? d_.get() : e_.get();
    auto renamed = rename_track_at({d_.get(), "A.mp3"}, {to, "B.mp3"}, -1, kTexts, env);
    ASSERT_FALSE(renamed.ok());
    EXPECT_EQ(renamed.error(), "rename lrc failed: Permission denied");
    EXPECT_EQ(names_in(root_ / "d"), (std::vector<std::string>{"A.lrc", "A.mp3", "A.txt"}));
    EXPECT_TRUE(stdfs::is_empty(root_ / "e"));
  }
}

// The descriptor belongs to the file now called kept.mp3, while A.mp3 is a different one. Going by
// the name alone would rename the wrong file.
TEST_F(TrackRenameAt, RefusesANameThatNoLongerNamesTheOpenedTrack) {
  Result<fs::OpenFile> track = open_track_at(d_.get(), "A.mp3", fs::system_env());
  ASSERT_TRUE(track.ok()) << track.error();
  stdfs::rename(root_ / "d" / "A.mp3", root_ / "d" / "kept.mp3");
  put(root_ / "d" / "A.mp3", "another file");
  auto renamed = rename_track_at({d_.get(), "A.mp3"}, {d_.get(), "B.mp3"}, track->fd(), kTexts,
                                 fs::system_env());
  ASSERT_FALSE(renamed.ok());
  EXPECT_EQ(renamed.error(), std::string("rename failed: ") + fs::kChangedMeanwhile);
  EXPECT_EQ(slurp(root_ / "d" / "A.mp3"), "another file");
  EXPECT_FALSE(stdfs::exists(root_ / "d" / "B.mp3"));
}

TEST_F(TrackRenameAt, OpensNoFolderThatLeadsOutOfTheRoot) {
  // Lies beside the root, so a link to it leads out. The fixture does not own this folder, and the
  // test removes it at the end.
  const stdfs::path elsewhere = root_.parent_path() / (root_.filename().string() + "-elsewhere");
  stdfs::create_directories(elsewhere);
  stdfs::create_directory_symlink(elsewhere, root_ / "out");
  stdfs::create_directory_symlink(root_ / "e", root_ / "in");
  Result<UniqueFd> out = open_folder(root_, root_ / "out");
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "path leads outside the root folder");
  // A link that stays inside the root keeps its meaning.
  Result<UniqueFd> in = open_folder(root_, root_ / "in");
  ASSERT_TRUE(in.ok()) << in.error();
  auto moved =
      rename_track_at({d_.get(), "A.mp3"}, {in->get(), "A.mp3"}, -1, kTexts, fs::system_env());
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(names_in(root_ / "e"), (std::vector<std::string>{"A.lrc", "A.mp3"}));
  stdfs::remove_all(elsewhere);
}

}  // namespace
}  // namespace vedided::editing
