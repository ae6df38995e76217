/*
 * Walks library folders and checks folder access, partly on real temporary trees and partly
 * through substitute listers. The walk takes a root and a DirLister and returns the audio files,
 * the folders it could not list and the paths whose names are not valid UTF-8. Passing the lister
 * in lets a test refuse a folder or fix the listing order without touching modes on disk. The last
 * test uses real modes and runs its checks as an unprivileged user.
 */
#include "scan/dir_walk.h"

#include <fcntl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "common/unique_fd.h"
#include "scan_fixture.h"
#include "test_support/processes.h"
#include "test_support/unprivileged.h"

namespace vedided::scan {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using testing::write_file;
namespace stdfs = std::filesystem;

std::vector<std::string> rel_paths(const WalkResult& walk) {
  std::vector<std::string> out;
  for (const auto& f : walk.files) out.push_back(f.rel_path);
  return out;
}

// The files that must not come back each have their own reason: wrong extension, the root's _data,
// a refused folder, a bad name or a symbolic link. The upper-case extension of B.FLAC still counts
// as audio.
TEST(WalkLibrary, KeepsAudioOutsideDataAndRecordsDeniedFolders) {
  test_support::TempDir dir;
  const auto root = dir.path();
  write_file(root / "a.mp3", "x");
  write_file(root / "B.FLAC", "x");
  write_file(root / "cover.jpg", "x");
  write_file(root / "sub" / "deep" / "c.opus", "x");
  write_file(root / "_data" / "d.mp3", "x");
  write_file(root / "sub" / "_data" / "e.mp3", "x");  // only the root's _data is skipped
  write_file(root / "locked" / "f.mp3", "x");
  write_file(root / "sub" / "locked2" / "g.mp3", "x");
  // The byte 0xFF cannot occur in UTF-8, so this folder's name cannot be given as text unchanged.
  write_file(root / "\xff-bad" / "h.mp3", "x");
  stdfs::create_directories(root / "elsewhere");
  write_file(root / "elsewhere" / "i.mp3", "x");
  // Links are not followed: i.mp3 is found once, through its real folder, and link.mp3 does not
  // appear beside a.mp3.
  stdfs::create_symlink(root / "elsewhere", root / "link-dir");
  stdfs::create_symlink(root / "a.mp3", root / "link.mp3");

  // The refusal comes from the lister, so the result does not depend on which user runs the test.
  testing::DenyingLister lister({root / "locked", root / "sub" / "locked2"});
  WalkResult walk = walk_library(root, lister);
  EXPECT_THAT(rel_paths(walk), UnorderedElementsAre("a.mp3", "B.FLAC", "sub/deep/c.opus",
                                                    "sub/_data/e.mp3", "elsewhere/i.mp3"));
  for (const auto& f : walk.files) EXPECT_EQ(f.abs_path, root / f.rel_path);
  EXPECT_THAT(walk.denied_folders,
              UnorderedElementsAre((root / "locked").string(), (root / "sub/locked2").string()));
  // The three bytes are U+FFFD, the replacement character, standing where 0xFF was. The file is
  // reported here and not among the tracks.
  EXPECT_THAT(walk.invalid_names, ElementsAre((root / "\xEF\xBF\xBD-bad" / "h.mp3").string()));
}

// The writers' temporaries in the folders walked: those whose writer is gone are removed (in
// `_data` too), the others and every look-alike stay; none is ever a track.
TEST(WalkLibrary, RemovesDeadTemporariesOfTheFoldersItWalks) {
  test_support::TempDir dir;
  const auto root = dir.path();
  const pid_t dead = test_support::gone_process();
  // The process id is part of the name, which is how the walk can tell whose temporary it is: id
  // 42 gives ".vedided-tmp-42-0123456789abcdef".
  auto temp = [](long pid) { return ".vedided-tmp-" + std::to_string(pid) + "-0123456789abcdef"; };
  for (const stdfs::path& folder : {root, root / "sub" / "deep", root / "_data"}) {
    write_file(folder / temp(dead), "partial");
    // The parent process serves as a writer that is still running and is not this process.
    write_file(folder / temp(::getppid()), "a running writer's");
    write_file(folder / "song.mp3.tmp-2024-12-31", "the user's");
  }
  write_file(root / "a.mp3", "x");
  WalkResult walk = walk_library(root, system_dir_lister());
  EXPECT_THAT(rel_paths(walk), ElementsAre("a.mp3"));
  for (const stdfs::path& folder : {root, root / "sub" / "deep", root / "_data"}) {
    EXPECT_FALSE(stdfs::exists(folder / temp(dead))) << folder;
    EXPECT_TRUE(stdfs::exists(folder / temp(::getppid()))) << folder;
    EXPECT_TRUE(stdfs::exists(folder / "song.mp3.tmp-2024-12-31")) << folder;
  }
}

// The expected order is neither sorted nor files first: z.mp3, then the content of d at the place
// where d was listed, then a.mp3. The symbolic link is left out without being recorded as denied.
TEST(WalkLibrary, DepthFirstInListingOrder) {
  // A lister with a fixed order shows that a folder's files follow it directly.
  class ScriptedLister final : public DirLister {
   public:
    // The return value is an errno code, 0 for success. ENOENT for other paths would show up if
    // the walk tried to list anything beyond the two scripted folders.
    int list(const stdfs::path& dir, std::vector<DirEntry>& out) override {
      if (dir == "/r")
        out = {
            {"z.mp3", EntryKind::kFile}, {"d", EntryKind::kDirectory}, {"a.mp3", EntryKind::kFile}};
      else if (dir == "/r/d")
        out = {{"m.ogg", EntryKind::kFile}, {"x", EntryKind::kSymlink}};
      else
        return ENOENT;
      return 0;
    }
  } lister;
  WalkResult walk = walk_library("/r", lister);
  EXPECT_THAT(rel_paths(walk), ElementsAre("z.mp3", "d/m.ogg", "a.mp3"));
  EXPECT_TRUE(walk.denied_folders.empty());
}

// The write test in the folder at `dir`, opened as the scan opens it (an O_PATH descriptor).
Status writable(const stdfs::path& dir) {
  // An O_PATH descriptor marks a place in the file system but cannot be read or written through.
  // The open succeeds on a plain file too, so the "Not a directory" error below comes from the
  // check and not from here.
  UniqueFd folder(::open(dir.c_str(), O_PATH | O_CLOEXEC));
  return check_dir_writable_at(folder.get(), dir);
}

TEST(DirChecks, ReadableAndWritable) {
  test_support::TempDir dir;
  EXPECT_TRUE(check_dir_readable(dir.path(), system_dir_lister()).ok());
  testing::DenyingLister lister({dir.path()});
  Status denied = check_dir_readable(dir.path(), lister);
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error(),
            "无法读取目录 '" + dir.path().string() + "': Permission denied (请检查文件夹访问权限)");

  // A user's file of the old probe name is never touched, and the probe leaves nothing behind.
  write_file(dir.path() / "._write_test_", "mine");
  ASSERT_TRUE(writable(dir.path()).ok());
  EXPECT_EQ(testing::read_whole(dir.path() / "._write_test_"), "mine");
  // The one entry left is the user's own file.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(dir.path()), stdfs::directory_iterator()), 1);

  write_file(dir.path() / "plain", "x");
  Status not_dir = writable(dir.path() / "plain");
  ASSERT_FALSE(not_dir.ok());
  EXPECT_THAT(not_dir.error(), HasSubstr("无法写入目录 '" + (dir.path() / "plain").string() +
                                         "': Not a directory (请检查文件夹写入权限)"));
}

// The real folder modes, for a user they apply to: a folder without read permission is not
// readable, one without write permission is not writable, and a walk records the first as denied.
TEST(DirChecks, FolderModesAsAnOrdinaryUser) {
  test_support::TempDir dir;
  const stdfs::path locked = dir.path() / "locked";
  const stdfs::path read_only = dir.path() / "read-only";
  write_file(locked / "a.mp3", "x");
  write_file(read_only / "b.mp3", "x");
  // The modes change after the files are in place, since creating them needs full access. Without
  // read permission a folder can be entered but not listed; without write permission it can be
  // listed but takes no new files.
  stdfs::permissions(locked, stdfs::perms::owner_write | stdfs::perms::owner_exec);
  stdfs::permissions(read_only, stdfs::perms::owner_read | stdfs::perms::owner_exec);
  // The superuser is not bound by these mode bits, so the checks run as another user. The returned
  // text is empty when they ran and otherwise says why not. A failed ASSERT inside leaves the
  // lambda, not the test, so the lines after it still run.
  const std::string not_run = test_support::as_unprivileged(dir.path(), [&] {
    Status unreadable = check_dir_readable(locked, system_dir_lister());
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error(),
              "无法读取目录 '" + locked.string() + "': Permission denied (请检查文件夹访问权限)");
    Status unwritable = writable(read_only);
    ASSERT_FALSE(unwritable.ok());
    EXPECT_EQ(unwritable.error(), "无法写入目录 '" + read_only.string() +
                                      "': Permission denied (请检查文件夹写入权限)");
    // The read-only folder is no obstacle to the walk: its file is found, and the unreadable
    // folder alone is recorded.
    WalkResult walk = walk_library(dir.path(), system_dir_lister());
    EXPECT_THAT(rel_paths(walk), ElementsAre("read-only/b.mp3"));
    EXPECT_THAT(walk.denied_folders, ElementsAre(locked.string()));
  });
  // Access is given back before the skip, because GTEST_SKIP returns from the test and would pass
  // over anything after it.
  stdfs::permissions(locked, stdfs::perms::owner_all);
  if (!not_run.empty()) GTEST_SKIP() << not_run;
}

}  // namespace
}  // namespace vedided::scan
