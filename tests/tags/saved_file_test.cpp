// The new file reaches the disk only while the file read is still the one at its path: a change
// or a replacement by another writer between the read and the save is refused, and the file stays
// as that writer left it. Where no temporary can be made, the new file is written into the file
// itself: each of its steps failing (a read of the bytes it moves or compares, or of those the
// audio check demuxes, included) is reported, never success, and a failure before the first byte
// is written leaves the file as it was.
#include "tags/internal/write/saved_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "audio_fixture.h"
#include "tag_fixture.h"
#include "tags/internal/audio/audio_packets.h"
#include "tags/internal/items/items_kept.h"
#include "test_support/fault_injection_env.h"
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

      Result<TrackBeneath> track = open_track_beneath(dir.path(), file, O_RDWR, fs::system_env());
      ASSERT_TRUE(track.ok()) << track.error();
      EditStream stream(file.string(), track->file.release(), bytes.size(), fs::system_env());
      if (grow) {
        stream.insert(TagLib::ByteVector(1000, 'n'), 0, 0);
      } else {
        stream.seek(0);
        stream.writeBlock(TagLib::ByteVector("NEWTAG", 6));
      }
      w.apply(file);
      const std::string theirs = slurp(file);

      Status saved = commit_edited_file(stream, FileType::kMpeg, {}, *track, fs::system_env());
      ASSERT_FALSE(saved.ok());
      EXPECT_EQ(saved.error(), kChangedMeanwhile);
      EXPECT_EQ(slurp(file), theirs);
      EXPECT_EQ(test_support::names_in(dir.path()), std::vector<std::string>{"a.bin"});
    }
  }
}

std::string random_bytes(size_t n, unsigned seed) {
  std::string bytes(n, '\0');
  std::mt19937 rng(seed);
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

// An MP3 of more than one copy chunk (so that moving its bytes takes two writes before the new
// bytes take a third) that starts with an empty 1000-byte ID3v2 tag: the edits below keep its
// audio, as a tag save does, so that the save gets past its audio check to the writes.
std::string mp3_of_a_mebibyte_and_more() {
  return testing::empty_id3v2(1000) +
         testing::repeated_to(testing::mpeg_frames(), (1 << 20) + 3096);
}

// An edit made through the stream over `bytes`, and the file it describes.
struct StreamEdit {
  const char* name;
  void (*apply)(EditStream&);
  std::string (*expected)(const std::string& before);
};

const StreamEdit kStreamEdits[] = {
    {"grows at the head (a second tag before the first)",
     [](EditStream& s) {
       const std::string tag = testing::empty_id3v2(1000);
       s.insert(TagLib::ByteVector(tag.data(), static_cast<unsigned>(tag.size())), 0, 0);
     },
     [](const std::string& b) { return testing::empty_id3v2(1000) + b; }},
    {"shrinks at the head (the tag removed)", [](EditStream& s) { s.removeBlock(0, 1000); },
     [](const std::string& b) { return b.substr(1000); }},
    {"rewrites bytes where they stand (inside the tag)",
     [](EditStream& s) {
       s.seek(500);
       s.writeBlock(TagLib::ByteVector("NEWTAG", 6));
     },
     [](const std::string& b) { return b.substr(0, 500) + "NEWTAG" + b.substr(506); }},
};

// What a growing edit of kStreamEdits leaves when it stops after its first write, the last MiB of
// the file moved 1000 bytes on: its chunks go back to front.
std::string grown_by_the_first_move(const std::string& b) {
  return b.substr(0, 5096) + b.substr(4096);
}

// The same for a shrinking edit: its first MiB moved 1000 bytes back, front to back.
std::string shrunk_by_the_first_move(const std::string& b) {
  return b.substr(1000, 1 << 20) + b.substr(1 << 20);
}

// The folder refuses the temporary (its O_TMPFILE open fails with EACCES, the first open of the
// save), so the new file goes into the file itself; then the step `call` number `n` fails.
struct InPlaceFailure {
  const char* name;
  size_t edit;  // into kStreamEdits
  fs::FsCall call;
  int n;  // for a read with `after_check`, counted after the reads of the audio check
  int err;
  bool untouched;  // the failure comes before any byte of the file is written
  // Else, where known, the file the failure leaves, from the one before.
  std::string (*left)(const std::string& before) = nullptr;
  bool after_check = false;
};

const InPlaceFailure kInPlaceFailures[] = {
    {"the room for a growing file", 0, fs::FsCall::kResize, 1, ENOSPC, true},
    {"the first write of a growing file", 0, fs::FsCall::kWrite, 1, EIO, true},
    {"a write half way through a growing file", 0, fs::FsCall::kWrite, 2, EIO, false},
    {"the fsync of a growing file", 0, fs::FsCall::kSync, 1, EIO, false},
    {"the first write of a shrinking file", 1, fs::FsCall::kWrite, 1, EIO, true},
    {"a write half way through a shrinking file", 1, fs::FsCall::kWrite, 2, EIO, false},
    {"the cut of a shrinking file", 1, fs::FsCall::kResize, 1, EIO, false},
    {"the fsync of a shrinking file", 1, fs::FsCall::kSync, 1, EIO, false},
    {"the first read of the audio check of a growing file", 0, fs::FsCall::kRead, 1, EIO, true},
    {"the read of the bytes a growing file moves first", 0, fs::FsCall::kRead, 1, EIO, true,
     nullptr, true},
    {"a read of a growing file after its first write", 0, fs::FsCall::kRead, 2, EIO, false,
     &grown_by_the_first_move, true},
    {"the first read of the audio check of a shrinking file", 1, fs::FsCall::kRead, 1, EIO, true},
    {"the read of the bytes a shrinking file moves first", 1, fs::FsCall::kRead, 1, EIO, true,
     nullptr, true},
    {"a read of a shrinking file after its first write", 1, fs::FsCall::kRead, 2, EIO, false,
     &shrunk_by_the_first_move, true},
    {"the read of the bytes a change in place compares", 2, fs::FsCall::kRead, 1, EIO, true},
    {"the read of the bytes a change in place keeps to put back", 2, fs::FsCall::kRead, 2, EIO,
     true},
    {"the first read of the audio check of a change in place", 2, fs::FsCall::kRead, 3, EIO, true},
};

// A stream over `file` with `edit` applied, reading through `env`, for commit_edited_file through
// `env`.
struct OpenedEdit {
  Result<TrackBeneath> track;
  std::unique_ptr<EditStream> stream;
};

OpenedEdit open_edit(const TempDir& dir, const stdfs::path& file, const StreamEdit& edit,
                     size_t size, fs::FsEnv& env) {
  OpenedEdit out{open_track_beneath(dir.path(), file, O_RDWR, fs::system_env()), nullptr};
  if (!out.track.ok()) return out;
  out.stream = std::make_unique<EditStream>(file.string(), out.track->file.release(), size, env);
  edit.apply(*out.stream);
  return out;
}

// `before` as a.mp3 in a folder of its own, with `edit` made through a stream that reads it
// through `env`.
struct EditedFile {
  EditedFile(const StreamEdit& edit, const std::string& before)
      : file(put_in(dir, before)), opened(open_edit(dir, file, edit, before.size(), env)) {}
  static stdfs::path put_in(const TempDir& dir, const std::string& bytes) {
    put(dir.path() / "a.mp3", bytes);
    return dir.path() / "a.mp3";
  }

  TempDir dir;
  stdfs::path file;
  fs::FaultInjectionEnv env{fs::system_env()};
  OpenedEdit opened;
};

// How many reads the checks of `edit` make, as the commit makes them: the items' and then the
// audio's, on heads they share (the reads of the whole-file and in-place roads come after them).
int check_reads(const StreamEdit& edit, const std::string& before) {
  EditedFile counted(edit, before);
  EXPECT_TRUE(counted.opened.track.ok()) << counted.opened.track.error();
  if (!counted.opened.track.ok()) return 0;
  SaveHeads heads(*counted.opened.stream, FileType::kMpeg);
  const Status items = items_kept(heads, {});
  EXPECT_TRUE(items.ok()) << items.error();
  const Status kept = audio_kept(heads);
  EXPECT_TRUE(kept.ok()) << kept.error();
  return counted.env.count(fs::FsCall::kRead);
}

TEST(CommitEditedFile, WritingIntoTheFileReportsEveryFailedStep) {
  const std::string before = mp3_of_a_mebibyte_and_more();
  for (const InPlaceFailure& f : kInPlaceFailures) {
    SCOPED_TRACE(f.name);
    const StreamEdit& edit = kStreamEdits[f.edit];
    const int n = f.n + (f.after_check ? check_reads(edit, before) : 0);
    EditedFile edited(edit, before);
    const stdfs::path& file = edited.file;
    fs::FaultInjectionEnv& env = edited.env;
    OpenedEdit& opened = edited.opened;
    ASSERT_TRUE(opened.track.ok()) << opened.track.error();

    env.fail_nth(fs::FsCall::kOpen, 1, EACCES);
    env.fail_nth(f.call, n, f.err);
    const Status saved =
        commit_edited_file(*opened.stream, FileType::kMpeg, {}, *opened.track, env);
    ASSERT_FALSE(saved.ok()) << "a file left part written was reported as saved";
    EXPECT_EQ(saved.error(), std::strerror(f.err));
    EXPECT_GE(env.count(f.call), n);
    if (f.untouched) {
      EXPECT_EQ(slurp(file), before);
    } else if (f.left != nullptr) {
      EXPECT_EQ(slurp(file), f.left(before));
    }
    EXPECT_EQ(test_support::names_in(edited.dir.path()), std::vector<std::string>{"a.mp3"});
  }
}

TEST(CommitEditedFile, WritingIntoTheFileGivesTheNewFile) {
  const std::string before = mp3_of_a_mebibyte_and_more();
  for (const StreamEdit& edit : kStreamEdits) {
    SCOPED_TRACE(edit.name);
    EditedFile edited(edit, before);
    const stdfs::path& file = edited.file;
    fs::FaultInjectionEnv& env = edited.env;
    OpenedEdit& opened = edited.opened;
    ASSERT_TRUE(opened.track.ok()) << opened.track.error();

    env.fail_nth(fs::FsCall::kOpen, 1, EACCES);
    const Status saved =
        commit_edited_file(*opened.stream, FileType::kMpeg, {}, *opened.track, env);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(slurp(file), edit.expected(before));
    EXPECT_GT(env.count(fs::FsCall::kWrite), 0);
    EXPECT_GT(env.count(fs::FsCall::kRead), 0);    // the old bytes were read through it too
    EXPECT_EQ(env.count(fs::FsCall::kRename), 0);  // no temporary took the name
    EXPECT_EQ(test_support::names_in(edited.dir.path()), std::vector<std::string>{"a.mp3"});
  }
}

// The look at the file that gates every save (is it still the file that was read?) goes through
// the environment: when it cannot be made, nothing is written.
TEST(CommitEditedFile, AFileThatCannotBeLookedAtIsNotWritten) {
  for (const StreamEdit& edit : kStreamEdits) {
    SCOPED_TRACE(edit.name);
    TempDir dir;
    const stdfs::path file = dir.path() / "a.bin";
    const std::string before = random_bytes(64 * 1024, 11);
    put(file, before);
    fs::FaultInjectionEnv env{fs::system_env()};
    OpenedEdit opened = open_edit(dir, file, edit, before.size(), env);
    ASSERT_TRUE(opened.track.ok()) << opened.track.error();

    env.fail_nth(fs::FsCall::kStat, 1, EIO);
    const Status saved =
        commit_edited_file(*opened.stream, FileType::kMpeg, {}, *opened.track, env);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), std::strerror(EIO));
    EXPECT_EQ(env.count(fs::FsCall::kWrite), 0);
    EXPECT_EQ(slurp(file), before);
    EXPECT_EQ(test_support::names_in(dir.path()), std::vector<std::string>{"a.bin"});
  }
}

// The way to the track goes through the environment: the root, the track and its folder are
// opened there, and the opened track, the place it really lies and its name are looked at there.
// Each of those calls failed in turn fails the open with the system's text.
TEST(OpenTrackBeneath, EveryOpenAndLookOfTheWayGoesThroughTheEnvironment) {
  TempDir dir;
  const stdfs::path file = dir.path() / "sub" / "a.bin";
  put(file, "bytes");
  for (const fs::FsCall call : {fs::FsCall::kOpen, fs::FsCall::kStat}) {
    SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(call)));
    fs::FaultInjectionEnv counting{fs::system_env()};
    ASSERT_TRUE(open_track_beneath(dir.path(), file, O_RDONLY, counting).ok());
    // The root, the track and its folder; the opened track, its real place and its name.
    ASSERT_GE(counting.count(call), 3);
    for (int n = 1; n <= counting.count(call); ++n) {
      SCOPED_TRACE("#" + std::to_string(n));
      fs::FaultInjectionEnv env{fs::system_env()};
      env.fail_nth(call, n, EIO);
      const Result<TrackBeneath> track = open_track_beneath(dir.path(), file, O_RDONLY, env);
      ASSERT_FALSE(track.ok());
      EXPECT_EQ(track.error(), std::strerror(EIO));
    }
  }
}

}  // namespace
}  // namespace vedided::tags::internal
