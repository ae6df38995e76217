// The new file reaches the disk only while the file read is still the one at its path: a change
// or a replacement by another writer between the read and the save is refused, and the file stays
// as that writer left it.
#include "tags/internal/saved_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tag_fixture.h"
#include "test_support/files.h"

namespace vedided::tags::internal {
namespace {

using test_support::put;
using test_support::slurp;
using testing::TempDir;
namespace stdfs = std::filesystem;

void shift_in_place(const stdfs::path& p) { put(p, "OTHER TAG " + slurp(p)); }

void rewrite_same_size(const stdfs::path& p) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "zzzz", 4, 100), 4);
  ::close(fd);
}

void replace_by_rename(const stdfs::path& p) {
  const stdfs::path other = p.string() + ".other";
  put(other, slurp(p) + "uploaded");
  stdfs::rename(other, p);
}

TEST(CommitEditedFile, AFileChangedOrReplacedSinceItWasReadIsLeftAlone) {
  struct Writer {
    const char* name;
    void (*apply)(const stdfs::path&);
  } writers[] = {
      {"shifts the bytes in place", &shift_in_place},
      {"rewrites bytes in place", &rewrite_same_size},
      {"replaces the file", &replace_by_rename},
  };
  for (const bool grow : {false, true}) {
    for (const Writer& w : writers) {
      SCOPED_TRACE(std::string(w.name) + (grow ? ", growing edit" : ", fitting edit"));
      TempDir dir;
      const stdfs::path file = dir.path() / "a.bin";
      std::string bytes(64 * 1024, '\0');
      std::mt19937 rng(3);
      for (char& c : bytes) c = static_cast<char>(rng());
      put(file, bytes);
      // An old modification time, so that the other writer's change shows in it.
      const struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old_times, 0), 0);

      Result<TrackBeneath> track = open_track_beneath(dir.path(), file, O_RDWR);
      ASSERT_TRUE(track.ok()) << track.error();
      EditStream stream(file.string(), track->file.release(), bytes.size());
      if (grow) {
        stream.insert(TagLib::ByteVector(1000, 'n'), 0, 0);
      } else {
        stream.seek(0);
        stream.writeBlock(TagLib::ByteVector("NEWTAG", 6));
      }
      w.apply(file);
      const std::string theirs = slurp(file);

      Status saved = commit_edited_file(stream, *track, fs::system_env());
      ASSERT_FALSE(saved.ok());
      EXPECT_EQ(saved.error(), kChangedMeanwhile);
      EXPECT_EQ(slurp(file), theirs);
      EXPECT_EQ(test_support::names_in(dir.path()), std::vector<std::string>{"a.bin"});
    }
  }
}

}  // namespace
}  // namespace vedided::tags::internal
