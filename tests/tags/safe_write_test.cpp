// Tag writes under failure: every file-system call of a fitting (in place) and of a growing
// (whole new file) tag write failed in turn and crashed after in turn, for each tag family; a real
// full disk; and a writer process killed at random moments. The file must always be the old one
// or the new one.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "readers_view.h"
#include "tag_fixture.h"
#include "tags/tag_writer.h"
#include "tags/track_tags.h"
#include "test_support/fault_injection_env.h"
#include "test_support/files.h"
#include "test_support/processes.h"

namespace vedided::tags {
namespace {

using fs::FaultInjectionEnv;
using fs::FsCall;
using test_support::names_in;
using test_support::put;
using test_support::slurp;
using testing::fitting_edit;
using testing::TempDir;
namespace stdfs = std::filesystem;

ino_t inode_of(const stdfs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_ino;
}

struct Family {
  const char* name;
  const char* fixture;
  FileType type;
  bool grows_in_place;  // a growing tag stays in the file (its container lets it grow at its end)
};

const Family kFamilies[] = {
    {"ID3v2", "tagged.mp3", FileType::kMpeg, false},
    {"FLAC", "tagged.flac", FileType::kFlac, false},
    {"Xiph", "tagged.ogg", FileType::kOggVorbis, false},
    {"MP4", "tagged.m4a", FileType::kMp4, true},
    {"APE", "tagged.wv", FileType::kWavPack, false},
    {"RIFF", "tagged.wav", FileType::kWav, true},
};

// The fixture copied to `to` and saved once, so that its tag has the writer's own layout and
// padding (the first save of a fixture may convert and grow it).
void copy_saved_once(const Family& f, const stdfs::path& to) {
  stdfs::copy_file(testing::fixture(f.fixture), to);
  const Status s =
      save_tag_to_file(fitting_edit(to), f.type, to.parent_path(), to, taglib_tag_writer());
  ASSERT_TRUE(s.ok()) << s.error();
}

// A cover far larger than any padding: the file grows.
TagEdit growing_edit() {
  TagEdit edit;
  Picture cover;
  cover.type = kFrontCover;
  cover.mime = "image/png";
  cover.data = "\x89PNG" + std::string(40000, 'p');
  edit.replace_front_cover(std::move(cover));
  return edit;
}

class SafeTagWrite : public ::testing::TestWithParam<bool> {
 protected:
  bool growing() const { return GetParam(); }
};

TEST_P(SafeTagWrite, FailureOrCrashAtEveryStepLeavesTheOldOrTheNewFile) {
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.name);
    TempDir dir;
    const stdfs::path file = dir.path() / f.fixture;
    copy_saved_once(f, file);
    ::chmod(file.c_str(), 0640);
    const std::string old_bytes = slurp(file);
    const TagEdit edit = growing() ? growing_edit() : fitting_edit(file);

    // The edit once, counting its calls; the new file is what it leaves.
    FaultInjectionEnv counting{fs::system_env()};
    const ino_t before = inode_of(file);
    {
      TaglibTagWriter writer(counting);
      const Status s = save_tag_to_file(edit, f.type, file.parent_path(), file, writer);
      ASSERT_TRUE(s.ok()) << s.error();
    }
    const std::string new_bytes = slurp(file);
    ASSERT_NE(new_bytes, old_bytes);
    // A growing tag makes a new file, unless its container lets it grow in place; a fitting one
    // is written where it stood.
    EXPECT_EQ(inode_of(file) != before, growing() && !f.grows_in_place);
    EXPECT_EQ(new_bytes.size() != old_bytes.size(), growing());
    // A tag grown in place passes through files that hold the new tag where no reader looks: read
    // as the old file, with its audio.
    const testing::ReadersView old_view = testing::readers_view_of_bytes(file, old_bytes, false);
    auto old_or_new = [&](const std::string& after) {
      if (after == old_bytes || after == new_bytes) return true;
      return growing() && f.grows_in_place && testing::same_audio(old_bytes, after, f.type) &&
             testing::readers_view_of_bytes(file, after, false) == old_view;
    };

    for (FsCall call : fs::kEveryFsCall) {
      for (int n = 1; n <= counting.count(call); ++n) {
        SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(call)) + " #" +
                     std::to_string(n));
        put(file, old_bytes);
        {
          FaultInjectionEnv env{fs::system_env()};
          env.fail_nth(call, n, EIO);
          TaglibTagWriter writer(env);
          const Status s = save_tag_to_file(edit, f.type, file.parent_path(), file, writer);
          if (s.ok()) {
            EXPECT_EQ(slurp(file), new_bytes);  // a failure the write may pass over
          } else {
            EXPECT_EQ(s.error(), "save tag failed: Input/output error");
            EXPECT_EQ(slurp(file), old_bytes);
          }
          EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{f.fixture});
          struct stat st {};
          ASSERT_EQ(::stat(file.c_str(), &st), 0);
          EXPECT_EQ(st.st_mode & 07777, 0640u);
        }
        put(file, old_bytes);
        {
          FaultInjectionEnv env{fs::system_env()};
          env.crash_after_nth(call, n);
          TaglibTagWriter writer(env);
          (void)save_tag_to_file(edit, f.type, file.parent_path(), file, writer);
          EXPECT_TRUE(old_or_new(slurp(file)));
        }
        // The process "restarts": the first whole-file write of the new run sweeps what the
        // crash left.
        FaultInjectionEnv restarted{fs::system_env()};
        TaglibTagWriter next_run(restarted);
        ASSERT_TRUE(
            save_tag_to_file(growing_edit(), f.type, file.parent_path(), file, next_run).ok());
      }
    }
    if (growing()) continue;
    // A fitting write that fails, and whose putting back of the old bytes fails too, may have
    // left part of the new tag: the failure says so rather than reading like an untouched file.
    struct PutBack {
      const char* name;
      FsCall first;    // the failure of the write itself
      int put_back_n;  // the write of the old bytes that fails next
    } put_backs[] = {
        {"a write", FsCall::kWrite, 2},
        {"the fsync", FsCall::kSync, counting.count(FsCall::kWrite) + 1},
    };
    for (const PutBack& c : put_backs) {
      SCOPED_TRACE(c.name);
      put(file, old_bytes);
      FaultInjectionEnv env{fs::system_env()};
      env.fail_nth(c.first, 1, EIO);
      env.fail_nth(FsCall::kWrite, c.put_back_n, ENOSPC);
      TaglibTagWriter writer(env);
      const Status s = save_tag_to_file(edit, f.type, file.parent_path(), file, writer);
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error(),
                "save tag failed: Input/output error; the old bytes could not be put back: No "
                "space left on device");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tags, SafeTagWrite, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Growing" : "Fitting"; });

// A kill cuts a write between its memory pages. Tags that span several pages, edited to the
// same length or shorter (the tag keeps its size, its layout moves), with each write of the edit
// cut in turn after one page: the old file or the new one, never a FLAC whose metadata blocks no
// longer chain or an Ogg page that fails its checksum.
TEST(SafeTagWrite, AWriteCutByAKillLeavesTheOldOrTheNewFile) {
  struct Case {
    const char* name;
    const char* fixture;
    FileType type;
    size_t shorter;  // bytes the edited title loses
  } cases[] = {
      {"FLAC", "tagged.flac", FileType::kFlac, 0},
      {"FLAC, shorter", "tagged.flac", FileType::kFlac, 10},
      {"ID3v2", "tagged.mp3", FileType::kMpeg, 0},
      {"ID3v2, shorter", "tagged.mp3", FileType::kMpeg, 10},
      {"Vorbis", "tagged.ogg", FileType::kOggVorbis, 0},
      {"Opus", "tagged.opus", FileType::kOpus, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const stdfs::path file = dir.path() / c.fixture;
    std::string bytes = slurp(testing::fixture(c.fixture));
    // Frames enough that the writer keeps the padding a shorter tag leaves (an Ogg stream takes
    // no bytes behind its last page).
    if (c.type != FileType::kOggVorbis && c.type != FileType::kOpus)
      bytes += std::string(4 << 20, '\0');
    put(file, bytes);
    TagEdit long_title;
    long_title.insert_text(ItemKey::kTrackTitle, std::string(20000, 'A'));
    ASSERT_TRUE(
        save_tag_to_file(long_title, c.type, file.parent_path(), file, taglib_tag_writer()).ok());
    const std::string old_bytes = slurp(file);
    TagEdit edit;
    edit.insert_text(ItemKey::kTrackTitle, std::string(20000 - c.shorter, 'B'));
    FaultInjectionEnv counting{fs::system_env()};
    {
      TaglibTagWriter writer(counting);
      ASSERT_TRUE(save_tag_to_file(edit, c.type, file.parent_path(), file, writer).ok());
    }
    const std::string new_bytes = slurp(file);
    ASSERT_EQ(new_bytes.size(), old_bytes.size());
    for (int n = 1; n <= counting.count(FsCall::kWrite); ++n) {
      SCOPED_TRACE("write #" + std::to_string(n));
      put(file, old_bytes);
      FaultInjectionEnv env{fs::system_env()};
      env.tear_nth_write(n, 4096);
      TaglibTagWriter writer(env);
      (void)save_tag_to_file(edit, c.type, file.parent_path(), file, writer);
      const std::string after = slurp(file);
      EXPECT_TRUE(after == old_bytes || after == new_bytes);
    }
  }
}

TEST(SafeTagWrite, WholeFileWriteKeepsAttributesAndALinksTarget) {
  TempDir dir;
  const stdfs::path target = dir.copy("tagged.flac", "real.flac");
  ::chmod(target.c_str(), 0604);
  const bool has_xattr = ::setxattr(target.c_str(), "user.rating", "5", 1, 0) == 0;
  const stdfs::path link = dir.path() / "link.flac";
  stdfs::create_symlink("real.flac", link);
  ASSERT_TRUE(save_tag_to_file(growing_edit(), FileType::kFlac, link.parent_path(), link,
                               taglib_tag_writer())
                  .ok());
  EXPECT_TRUE(stdfs::is_symlink(link));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_GT(st.st_size, 40000);
  if (has_xattr) {
    char value[8] = {};
    EXPECT_EQ(::getxattr(target.c_str(), "user.rating", value, sizeof value), 1);
    EXPECT_EQ(value[0], '5');
  }
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"link.flac", "real.flac"}));
}

// A real file system that fills up: a growing tag fails with the system's cause and leaves the
// file as it was; a fitting one still goes in place.
TEST(SafeTagWrite, AFullDiskLeavesTheFileAsItWas) {
  TempDir dir;
  const stdfs::path mnt = dir.path() / "small";
  stdfs::create_directories(mnt);
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  }
  struct Unmount {
    stdfs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mnt};
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.name);
    const stdfs::path file = mnt / f.fixture;
    copy_saved_once(f, file);
    const std::string old_bytes = slurp(file);
    const TagEdit fitting = fitting_edit(file);
    {
      // Fill the rest of the file system.
      const int fd = ::open((mnt / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      const std::string block(4096, 'f');
      while (::write(fd, block.data(), block.size()) > 0) {
      }
      while (::write(fd, block.data(), 1) > 0) {
      }
      ::close(fd);
    }
    const Status grown =
        save_tag_to_file(growing_edit(), f.type, file.parent_path(), file, taglib_tag_writer());
    ASSERT_FALSE(grown.ok());
    EXPECT_EQ(grown.error(), "save tag failed: No space left on device");
    EXPECT_EQ(slurp(file), old_bytes);
    const Status fitted =
        save_tag_to_file(fitting, f.type, file.parent_path(), file, taglib_tag_writer());
    EXPECT_TRUE(fitted.ok()) << fitted.error();
    EXPECT_EQ(slurp(file).size(), old_bytes.size());
    stdfs::remove(mnt / "filler");
    stdfs::remove(file);
    EXPECT_EQ(names_in(mnt), std::vector<std::string>{});
  }
}

// The audio frames of a FLAC file: everything after its metadata blocks.
std::string flac_audio(const std::string& bytes) {
  size_t at = 4;  // "fLaC"
  while (at + 4 <= bytes.size()) {
    const auto* h = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    const size_t length = (size_t{h[1]} << 16) | (size_t{h[2]} << 8) | h[3];
    at += 4 + length;
    if (h[0] & 0x80) return bytes.substr(std::min(at, bytes.size()));
  }
  return std::string();
}

// A writer process killed at random moments of edits whose tag outgrows its padding each time:
// the file always opens with one of the titles written and its audio frames byte for byte.
TEST(SafeTagWrite, AKilledWriterLeavesTheOldOrTheNewFile) {
  TempDir dir;
  const stdfs::path file = dir.path() / "big.flac";
  std::string bytes = slurp(testing::fixture("tagged.flac"));
  std::mt19937 rng(7);
  std::string frames(4 << 20, '\0');
  for (char& c : frames) c = static_cast<char>(rng());
  bytes += frames;  // a long stream of frames makes every whole-file write take a while
  const std::string audio = flac_audio(bytes);
  const std::string original_title = read_track_tags(testing::fixture("tagged.flac")).title.value();
  // Titles of 8,000 'L' times n: a title written whole, or the fixture's own.
  auto written_whole = [&](const std::optional<std::string>& title) {
    if (title == original_title) return true;
    return title && !title->empty() && title->size() % 8000 == 0 &&
           title->find_first_not_of('L') == std::string::npos;
  };

  for (int round = 0; round < 12; ++round) {
    put(file, bytes);
    size_t n = 0;
    ASSERT_TRUE(test_support::killed_at_some_moment(
        [&] {
          TagEdit edit;
          edit.insert_text(ItemKey::kTrackTitle, std::string(8000 * ++n, 'L'));
          (void)save_tag_to_file(edit, FileType::kFlac, file.parent_path(), file,
                                 taglib_tag_writer());
        },
        std::chrono::microseconds(3000 + rng() % 30000)));
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(flac_audio(slurp(file)), audio);
    EXPECT_TRUE(written_whole(read_track_tags(file).title));
  }
  // Only the file itself: a killed writer's temporary is anonymous or swept by the first
  // whole-file write of the next run. That run is a fresh environment, since a sweep happens once
  // per folder and run and this process may have met a folder of the same inode before.
  TagEdit edit;
  edit.insert_text(ItemKey::kTrackTitle, std::string(8000 * 40, 'L'));
  FaultInjectionEnv restarted{fs::system_env()};
  TaglibTagWriter next_run(restarted);
  ASSERT_TRUE(save_tag_to_file(edit, FileType::kFlac, file.parent_path(), file, next_run).ok());
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"big.flac"});
}

}  // namespace
}  // namespace vedided::tags
