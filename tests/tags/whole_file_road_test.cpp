// What the whole-file road of the tag writer keeps that writing in place kept: a folder that
// refuses new files still takes the edit, written into the file itself.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tag_fixture.h"
#include "tags/tag_writer.h"
#include "tags/track_tags.h"
#include "test_support/files.h"
#include "test_support/unprivileged.h"

namespace vedided::tags {
namespace {

using test_support::names_in;
using test_support::put;
using test_support::slurp;
using testing::TempDir;
namespace stdfs = std::filesystem;

TagEdit title_edit(const std::string& title) {
  TagEdit edit;
  edit.insert_text(ItemKey::kTrackTitle, title);
  return edit;
}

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
  EXPECT_TRUE(
      save_tag_to_file(title_edit(std::string(20000, 'L')), e.type, scratch.parent_path(), scratch)
          .ok());
  return slurp(scratch);
}

// The new file of `e` as the whole-file road writes it, from `before`.
std::string written_whole(const Edit& e, const std::string& before, const stdfs::path& scratch) {
  put(scratch, before);
  const Status s = save_tag_to_file(title_edit(e.title), e.type, scratch.parent_path(), scratch);
  EXPECT_TRUE(s.ok()) << s.error();
  return slurp(scratch);
}

TEST(WholeFileRoad, AFolderTheUserCannotWriteStillTakesTheEdit) {
  for (const Edit& e : kEdits) {
    SCOPED_TRACE(std::string(e.fixture) + " to a title of " + std::to_string(e.title.size()));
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
    const std::string skipped = test_support::as_unprivileged(dir.path(), [&] {
      const Status s = save_tag_to_file(title_edit(e.title), e.type, lib, track);
      ASSERT_TRUE(s.ok()) << s.error();
      EXPECT_EQ(slurp(track), expected);
      EXPECT_EQ(names_in(track.parent_path()), std::vector<std::string>{e.fixture});
    });
    ::chmod(track.parent_path().c_str(), 0755);
    if (!skipped.empty()) GTEST_SKIP() << skipped;
  }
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
  const Status s = save_tag_to_file(title_edit(e.title), e.type, folder, track);
  set_inode_flags(folder, flags);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(slurp(track), expected);
}

}  // namespace
}  // namespace vedided::tags
