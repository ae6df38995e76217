// What the whole-file road of the tag writer keeps that writing in place kept: a folder that
// refuses new files, or takes them but refuses a replace (append-only, or sticky with the track
// another user's), still takes the edit (written into the file itself) and keeps no temporary; a
// track whose owner or group a new file could not have (a shared library's) keeps them, its mode,
// inode and inode flags; another program's change during the copy is not
// overwritten, and a link swapped in after the open leads nothing outside the root.
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/fs_env.h"
#include "tag_fixture.h"
#include "tags/tag_writer.h"
#include "tags/track_tags.h"
#include "test_support/child_process.h"
#include "test_support/files.h"
#include "test_support/skipped_rows.h"
#include "test_support/unprivileged.h"

namespace vedided::tags {
namespace {

using test_support::names_in;
using test_support::put;
using test_support::slurp;
using testing::TempDir;
using testing::title_edit;
namespace stdfs = std::filesystem;

// The system's file system, with `on_write` run once before the first write (the copy into the
// temporary has begun).
class FirstWriteEnv final : public fs::ForwardingEnv {
 public:
  explicit FirstWriteEnv(std::function<void()> on_write)
      : ForwardingEnv(fs::system_env()), on_write_(std::move(on_write)) {}
  int write(int fd, std::string_view bytes) override {
    if (on_write_) std::exchange(on_write_, nullptr)();
    return ForwardingEnv::write(fd, bytes);
  }

 private:
  std::function<void()> on_write_;
};

int inode_flags(const stdfs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  int flags = -1;
  if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = -1;
  if (fd >= 0) ::close(fd);
  return flags;
}

bool set_inode_flags(const stdfs::path& p, int flags) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

struct Edit {
  const char* fixture;
  FileType type;
  std::string title;  // grows the tag past its padding, or gives the room back
};

// Every family, growing and shrinking: the file that a folder refusing new files gets must be
// byte for byte the one the whole-file road writes elsewhere.
const Edit kEdits[] = {
    {"tagged.mp3", FileType::kMpeg, std::string(30000, 'G')},
    {"tagged.flac", FileType::kFlac, std::string(30000, 'G')},
    {"tagged.flac", FileType::kFlac, "S"},
    {"tagged.ogg", FileType::kOggVorbis, std::string(30000, 'G')},
    {"tagged.m4a", FileType::kMp4, std::string(30000, 'G')},
    {"tagged.wv", FileType::kWavPack, std::string(30000, 'G')},
    {"tagged.wav", FileType::kWav, std::string(30000, 'G')},
};

// The fixture after a first save of a long title, so that a short one shrinks it.
std::string saved_long(const Edit& e, const stdfs::path& scratch) {
  stdfs::copy_file(testing::fixture(e.fixture), scratch, stdfs::copy_options::overwrite_existing);
  EXPECT_TRUE(save_tag_to_file(title_edit(std::string(20000, 'L')), e.type, scratch.parent_path(),
                               scratch, taglib_tag_writer())
                  .ok());
  return slurp(scratch);
}

// The new file of `e` as the whole-file road writes it, from `before`.
std::string written_whole(const Edit& e, const std::string& before, const stdfs::path& scratch) {
  put(scratch, before);
  const Status s = save_tag_to_file(title_edit(e.title), e.type, scratch.parent_path(), scratch,
                                    taglib_tag_writer());
  EXPECT_TRUE(s.ok()) << s.error();
  return slurp(scratch);
}

TEST(WholeFileRoad, AFolderTheUserCannotWriteStillTakesTheEdit) {
  test_support::SkippedRows skipped;
  for (const Edit& e : kEdits) {
    const std::string row =
        std::string(e.fixture) + " to a title of " + std::to_string(e.title.size());
    SCOPED_TRACE(row);
    TempDir dir;
    const stdfs::path scratch = dir.path() / "scratch" / e.fixture;
    stdfs::create_directories(scratch.parent_path());
    const std::string before = saved_long(e, scratch);
    const std::string expected = written_whole(e, before, scratch);
    ASSERT_NE(expected.size(), before.size());

    const stdfs::path lib = dir.path() / "lib";
    const stdfs::path track = lib / "sub" / e.fixture;
    put(track, before);
    ::chmod(track.parent_path().c_str(), 0555);
    const std::string not_run = test_support::as_unprivileged(dir.path(), [&] {
      const Status s =
          save_tag_to_file(title_edit(e.title), e.type, lib, track, taglib_tag_writer());
      ASSERT_TRUE(s.ok()) << s.error();
      EXPECT_EQ(slurp(track), expected);
      EXPECT_EQ(names_in(track.parent_path()), std::vector<std::string>{e.fixture});
    });
    ::chmod(track.parent_path().c_str(), 0755);
    skipped.note(row, not_run);
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

TEST(WholeFileRoad, AnImmutableFolderStillTakesTheEdit) {
  TempDir dir;
  const Edit& e = kEdits[1];
  const stdfs::path scratch = dir.path() / "scratch.flac";
  const std::string before = saved_long(e, scratch);
  const std::string expected = written_whole(e, before, scratch);
  const stdfs::path folder = dir.path() / "frozen";
  const stdfs::path track = folder / "a.flac";
  put(track, before);
  const int flags = inode_flags(folder);
  if (flags < 0 || !set_inode_flags(folder, flags | FS_IMMUTABLE_FL)) {
    GTEST_SKIP() << "this file system or process cannot make a folder immutable";
  }
  const Status s =
      save_tag_to_file(title_edit(e.title), e.type, folder, track, taglib_tag_writer());
  set_inode_flags(folder, flags);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(slurp(track), expected);
}

// An append-only folder takes new names but never lets one go: a temporary made there could
// neither replace the track nor be removed. Each edit, retried, lands in the file itself and the
// folder holds the track alone.
TEST(WholeFileRoad, AnAppendOnlyFolderTakesEveryEditAndKeepsNoTemporary) {
  test_support::SkippedRows skipped;
  for (const Edit& e : kEdits) {
    const std::string row =
        std::string(e.fixture) + " to a title of " + std::to_string(e.title.size());
    SCOPED_TRACE(row);
    TempDir dir;
    const stdfs::path scratch = dir.path() / "scratch" / e.fixture;
    stdfs::create_directories(scratch.parent_path());
    const std::string before = saved_long(e, scratch);
    const std::string expected = written_whole(e, before, scratch);
    const stdfs::path folder = dir.path() / "appending";
    const stdfs::path track = folder / e.fixture;
    put(track, before);
    const int flags = inode_flags(folder);
    if (flags < 0 || !set_inode_flags(folder, flags | FS_APPEND_FL)) {
      skipped.note(row,
                   "this file system or process cannot make a folder append-only "
                   "(setting the flag needs CAP_LINUX_IMMUTABLE)");
      continue;
    }
    const Status first =
        save_tag_to_file(title_edit(e.title), e.type, folder, track, taglib_tag_writer());
    const std::string first_bytes = slurp(track);
    const std::vector<std::string> first_names = names_in(folder);
    // Two more growing edits, as a user retries.
    std::vector<Status> retries;
    for (const size_t length : {31000u, 32000u}) {
      retries.push_back(save_tag_to_file(title_edit(std::string(length, 'R')), e.type, folder,
                                         track, taglib_tag_writer()));
    }
    const std::optional<std::string> title = read_track_tags(track).title;
    const std::vector<std::string> names = names_in(folder);
    set_inode_flags(folder, flags);

    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first_bytes, expected);
    EXPECT_EQ(first_names, std::vector<std::string>{e.fixture});
    for (const Status& r : retries) EXPECT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(title, std::string(32000, 'R'));
    EXPECT_EQ(names, std::vector<std::string>{e.fixture});
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

// Edits `track` (in the library folder `folder`) to `e`'s title in a child dropped to `ids` with
// `groups`, which must succeed with the bytes `expected`, the title read back and no other name
// left in the folder; then the track must still be the inode `was` with its owner, group and
// mode. Returns "" or why the child could not drop, for GTEST_SKIP.
std::string edit_as_another_user(const test_support::UnprivilegedIds& ids,
                                 const std::vector<gid_t>& groups, const Edit& e,
                                 const stdfs::path& folder, const stdfs::path& track,
                                 const std::string& expected, const struct stat& was) {
  const std::string refused = test_support::in_child(
      [&] { return test_support::drop_to(ids, groups); },
      [&] {
        const Status s =
            save_tag_to_file(title_edit(e.title), e.type, folder, track, taglib_tag_writer());
        ASSERT_TRUE(s.ok()) << s.error();
        EXPECT_EQ(slurp(track), expected);
        EXPECT_EQ(read_track_tags(track).title, e.title);
        EXPECT_EQ(names_in(folder), std::vector<std::string>{track.filename().string()});
      });
  if (!refused.empty()) return refused;
  struct stat now {};
  EXPECT_EQ(::stat(track.c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, was.st_ino);
  EXPECT_EQ(now.st_uid, was.st_uid);
  EXPECT_EQ(now.st_gid, was.st_gid);
  EXPECT_EQ(now.st_mode & 07777, was.st_mode & 07777);
  return "";
}

// A shared sticky folder (mode 1777), the root's or the editor's own: the track belongs to another
// user and is edited by one who may write the file. A new file could not keep the owner (and in
// the root's folder could not even replace the track): the edit lands in the file itself, which
// keeps its owner, group, mode and inode.
TEST(WholeFileRoad, AStickyFolderTakesTheEditOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the track and the editor other users";
  const test_support::UnprivilegedIds ids = test_support::unprivileged_ids();
  if (!ids.problem.empty()) GTEST_SKIP() << ids.problem;
  constexpr uid_t kOwner = 1234;
  constexpr gid_t kOwnerGroup = 1234;
  test_support::SkippedRows skipped;
  for (const bool editors_folder : {false, true}) {
    for (const Edit& e : kEdits) {
      const std::string row = std::string(editors_folder ? "the editor's" : "the root's") +
                              " folder, " + e.fixture + " to a title of " +
                              std::to_string(e.title.size());
      SCOPED_TRACE(row);
      TempDir dir;
      const stdfs::path scratch = dir.path() / "scratch" / e.fixture;
      stdfs::create_directories(scratch.parent_path());
      const std::string before = saved_long(e, scratch);
      const std::string expected = written_whole(e, before, scratch);
      const stdfs::path folder = dir.path() / "shared";
      const stdfs::path track = folder / e.fixture;
      put(track, before);
      ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
      if (editors_folder) {
        ASSERT_EQ(::chown(folder.c_str(), ids.uid, ids.gid), 0);
      }
      ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
      ASSERT_EQ(::chown(track.c_str(), kOwner, kOwnerGroup), 0);
      ASSERT_EQ(::chmod(track.c_str(), 0666), 0);
      struct stat was {};
      ASSERT_EQ(::stat(track.c_str(), &was), 0);
      skipped.note(row, edit_as_another_user(ids, {}, e, folder, track, expected, was));
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

// A shared library in a folder the editor may write: a group-writable track of another user and a
// group the editor is in, or the editor's own track of a group the editor is not in. A new file
// could not be given the track's owner, or its group: the edit lands in the file itself, which
// keeps owner, group, mode, inode and inode flags.
TEST(WholeFileRoad, ATrackWhoseOwnerOrGroupANewFileCouldNotHaveKeepsThem) {
  const Edit& e = kEdits[1];
  if (::geteuid() != 0) {
    // Without root the owner is this user already and the whole-file road is taken: only the
    // inode flags can be checked.
    TempDir dir;
    const stdfs::path track = dir.path() / "a.flac";
    stdfs::copy_file(testing::fixture(e.fixture), track);
    const int flags = inode_flags(track);
    const bool has_flags = flags >= 0 && set_inode_flags(track, flags | FS_NODUMP_FL);
    ASSERT_TRUE(
        save_tag_to_file(title_edit(e.title), e.type, dir.path(), track, taglib_tag_writer()).ok());
    if (has_flags) {
      EXPECT_NE(inode_flags(track) & FS_NODUMP_FL, 0);
    }
    return;
  }
  const test_support::UnprivilegedIds ids = test_support::unprivileged_ids();
  if (!ids.problem.empty()) GTEST_SKIP() << ids.problem;
  constexpr uid_t kOther = 1234;
  constexpr gid_t kShared = 4242;
  constexpr gid_t kForeign = 4243;
  struct Case {
    const char* name;
    bool editors_track;
    gid_t group;
    mode_t mode;
    std::vector<gid_t> editor_groups;
  } cases[] = {
      {"another user's track, writable for a group of the editor", false, kShared, 0664, {kShared}},
      {"the editor's track of a group the editor is not in", true, kForeign, 0644, {}},
  };
  test_support::SkippedRows skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const stdfs::path scratch = dir.path() / "scratch" / e.fixture;
    stdfs::create_directories(scratch.parent_path());
    const std::string before = saved_long(e, scratch);
    const std::string expected = written_whole(e, before, scratch);
    const stdfs::path lib = dir.path() / "lib";
    const stdfs::path track = lib / e.fixture;
    put(track, before);
    const int flags = inode_flags(track);
    const bool has_flags = flags >= 0 && set_inode_flags(track, flags | FS_NODUMP_FL);
    // The editor reaches the library through the test's folder, and may write the library folder.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
    ASSERT_EQ(::chown(lib.c_str(), ids.uid, ids.gid), 0);
    const uid_t owner = c.editors_track ? ids.uid : kOther;
    ASSERT_EQ(::chown(track.c_str(), owner, c.group), 0);
    ASSERT_EQ(::chmod(track.c_str(), c.mode), 0);
    struct stat was {};
    ASSERT_EQ(::stat(track.c_str(), &was), 0);
    if (!skipped.note(c.name,
                      edit_as_another_user(ids, c.editor_groups, e, lib, track, expected, was))) {
      continue;
    }
    if (has_flags) {
      EXPECT_NE(inode_flags(track) & FS_NODUMP_FL, 0);
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

// Another program appends to the file while the new one is being copied: the edit is refused
// rather than renamed over the appended bytes.
TEST(WholeFileRoad, AChangeDuringTheCopyIsNotOverwritten) {
  TempDir dir;
  const stdfs::path track = dir.path() / "a.flac";
  stdfs::copy_file(testing::fixture("tagged.flac"), track);
  const std::string before = slurp(track);
  FirstWriteEnv appending([&] {
    const int fd = ::open(track.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "more", 4), 4);
    ::close(fd);
  });
  TaglibTagWriter writer(appending);
  const Status s = save_tag_to_file(title_edit(std::string(30000, 'G')), FileType::kFlac,
                                    dir.path(), track, writer);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "save tag failed: the file changed on disk meanwhile");
  EXPECT_EQ(slurp(track), before + "more");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.flac"});
}

// The track or its folder swapped for a link to the outside once the copy has begun: the new file
// goes to the folder that was checked, or nowhere, and nothing outside changes.
TEST(WholeFileRoad, ALinkSwappedInDuringTheCopyLeadsNoWriteOutside) {
  struct Swap {
    const char* name;
    bool written;  // the edit still lands, in the folder checked at the open
  } swaps[] = {{"the track", false}, {"its folder", true}};
  for (const Swap& swap : swaps) {
    SCOPED_TRACE(swap.name);
    TempDir dir;
    const stdfs::path root = dir.path() / "lib";
    const stdfs::path track = root / "sub" / "a.flac";
    const stdfs::path outside = dir.path() / "outside";
    const std::string bytes = slurp(testing::fixture("tagged.flac"));
    put(track, bytes);
    put(outside / "a.flac", bytes);
    FirstWriteEnv swapping([&] {
      if (std::string(swap.name) == "the track") {
        stdfs::rename(track, root / "kept.flac");
        stdfs::create_symlink(outside / "a.flac", track);
      } else {
        stdfs::rename(track.parent_path(), root / "sub.real");
        stdfs::create_symlink(outside, track.parent_path());
      }
    });
    TaglibTagWriter writer(swapping);
    const TagEdit edit = title_edit(std::string(30000, 'G'));
    const Status s = save_tag_to_file(edit, FileType::kFlac, root, track, writer);
    EXPECT_EQ(s.ok(), swap.written) << (s.ok() ? "" : s.error());
    if (swap.written) {
      EXPECT_EQ(read_track_tags(root / "sub.real" / "a.flac").title, edit.changes()[0].text);
    } else {
      EXPECT_EQ(s.error(), "save tag failed: the file changed on disk meanwhile");
    }
    EXPECT_EQ(names_in(outside), std::vector<std::string>{"a.flac"});
    EXPECT_EQ(slurp(outside / "a.flac"), bytes);
  }
}

}  // namespace
}  // namespace vedided::tags
