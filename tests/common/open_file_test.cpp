/*
 * Tests opening files below a root folder without being led out of it, and refusing anything but
 * regular files. The parameterized tests build a small tree, open paths in it through each
 * BeneathMode and compare the bytes read with "inside" or "SECRET", which tell the two sides of
 * the root apart. Two of them repeat the open while another party exchanges a folder for a link.
 * The remaining tests cover opening from an O_PATH descriptor, and the refusals and size limit of
 * the path-based readers.
 */
#include "common/open_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/beneath.h"
#include "common/fs.h"
#include "common/unique_fd.h"
#include "test_support/files.h"
#include "test_support/link_swapper.h"
#include "test_support/temp_dir.h"

namespace vedided::fs {
namespace {

namespace sfs = std::filesystem;
using test_support::put;

// Reads through the descriptor, not the path, so it shows which file was really opened even if the
// name has moved on since. A failed read gives an empty string, which the race loops count as a
// leak.
std::string contents(const OpenFile& file) {
  std::string out(static_cast<size_t>(file.size()), '\0');
  ssize_t n = ::pread(file.fd(), out.data(), out.size(), 0);
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

// A root holding a file, a folder, a FIFO and links, beside a folder outside it.
class OpenBeneath : public ::testing::TestWithParam<BeneathMode> {
 protected:
  void SetUp() override {
    // Made canonical because a link on the way to the root is itself a reason for refusal, and the
    // temporary folder's path might contain one.
    root_ = sfs::canonical(temp_.path()) / "lib";
    outside_ = sfs::canonical(temp_.path()) / "outside";
    put(root_ / "album/song.mp3", "inside");
    put(outside_ / "song.mp3", "SECRET");
    sfs::create_directory_symlink(root_ / "album", root_ / "alias");
    sfs::create_directory_symlink(outside_, root_ / "away");
    ::mkfifo((root_ / "pipe.mp3").c_str(), 0644);
  }
  OpenOutcome open(const sfs::path& path) {
    return open_regular_beneath(root_, path, system_env(), GetParam());
  }

  test_support::TempDir temp_;
  sfs::path root_, outside_;
};

TEST_P(OpenBeneath, OpensRegularFilesAndRefusesTheRest) {
  struct Case {
    sfs::path path;
    // The step at which the open stopped; kNone stands for success.
    OpenStep failed;
    std::string error;  // for failures
  } cases[] = {
      {root_ / "album/song.mp3", OpenStep::kNone, ""},
      {root_ / "alias/song.mp3", OpenStep::kNone, ""},  // a link that stays inside the root
      {root_ / "album", OpenStep::kNotRegular, "Is a directory"},
      {root_ / "pipe.mp3", OpenStep::kNotRegular, "Not a regular file (FIFO)"},
      {root_ / "missing.mp3", OpenStep::kOpen, "No such file or directory"},
      // What a checked path turns into once a folder on it became a link out of the root.
      {root_ / "away/song.mp3", OpenStep::kOpen, "path leads outside the root folder"},
      {outside_ / "song.mp3", OpenStep::kOpen, "path leads outside the root folder"},
  };
  for (const auto& c : cases) {
    OpenOutcome opened = open(c.path);
    EXPECT_EQ(opened.failed, c.failed) << c.path;
    if (opened.ok()) {
      // "SECRET" is also six bytes long, so the size check alone could not tell the wrong file
      // from the right one.
      EXPECT_EQ(contents(opened.file), "inside");
      EXPECT_EQ(opened.file.size(), 6u);
    } else {
      EXPECT_EQ(opened.error, c.error) << c.path;
      EXPECT_FALSE(opened.file.is_open());
    }
  }
}

TEST_P(OpenBeneath, NoSwapOfAFolderForALinkLeadsOutOfTheRoot) {
  // The link's target needs a song of the same name: without it, a followed link would end in a
  // missing file and the leak would go unnoticed.
  put(outside_ / "album/song.mp3", "SECRET");
  int served = 0, leaked = 0;
  {
    test_support::LinkSwapper swapper(root_ / "album", outside_ / "album");
    const test_support::RaceRounds rounds(3000);
    // The second argument turns true once at least one open has succeeded and one swap has
    // happened, the two things checked after the loop.
    for (int i = 0; rounds.go_on(i, served > 0 && swapper.swaps() > 0); ++i) {
      OpenOutcome opened = open(root_ / "album/song.mp3");
      // An open that meets the link may be refused; only a success with the wrong contents is a
      // failure.
      if (!opened.ok()) continue;
      ++served;
      if (contents(opened.file) != "inside") ++leaked;
    }
    EXPECT_GT(swapper.swaps(), 0u);
  }
  EXPECT_EQ(leaked, 0);
  // Without a successful open, zero leaks would prove nothing.
  EXPECT_GT(served, 0);
}

// The folder above the root exchanged with a link to another tree that holds the same names:
// nothing is ever opened from that tree, and a root with a link on its way is refused as a root
// swapped for a link is.
TEST_P(OpenBeneath, NoSwapOfAFolderAboveTheRootLeadsOutOfIt) {
  const sfs::path above = sfs::canonical(temp_.path()) / "above";
  const sfs::path root = above / "lib";
  const sfs::path elsewhere = sfs::canonical(temp_.path()) / "elsewhere";
  put(root / "album/song.mp3", "inside");
  put(elsewhere / "lib/album/song.mp3", "SECRET");
  // The link sits beside the folder under its own name, so both stay on one file system, as a
  // rename needs.
  const sfs::path link = above.string() + ".swap";
  sfs::create_directory_symlink(elsewhere, link);

  // First a fixed case without a race: RENAME_EXCHANGE swaps the two names in one step, so
  // above/lib now resolves to elsewhere/lib, where the same song path exists.
  ASSERT_EQ(::renameat2(AT_FDCWD, above.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0);
  const OpenOutcome swapped =
      open_regular_beneath(root, root / "album/song.mp3", system_env(), GetParam());
  // Exchanged back before the results are checked, so that the race below starts with the real
  // folder in place.
  ASSERT_EQ(::renameat2(AT_FDCWD, above.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0);
  EXPECT_EQ(swapped.failed, OpenStep::kOpen);
  EXPECT_EQ(swapped.error, kOutsideRoot);

  int served = 0, leaked = 0;
  {
    test_support::ExchangeSwapper swapper(above, link);
    const test_support::RaceRounds rounds(3000);
    for (int i = 0; rounds.go_on(i, served > 0 && swapper.swaps() > 0); ++i) {
      OpenOutcome opened =
          open_regular_beneath(root, root / "album/song.mp3", system_env(), GetParam());
      if (!opened.ok()) continue;
      ++served;
      if (contents(opened.file) != "inside") ++leaked;
    }
    EXPECT_GT(swapper.swaps(), 0u);
  }
  EXPECT_EQ(leaked, 0);
  EXPECT_GT(served, 0);
}

// Runs each OpenBeneath test once per mode, holding both to the same outcomes and error texts.
INSTANTIATE_TEST_SUITE_P(Modes, OpenBeneath,
                         ::testing::Values(BeneathMode::kKernel, BeneathMode::kDescriptorCheck),
                         [](const auto& info) {
                           return info.param == BeneathMode::kKernel ? "Kernel" : "DescriptorCheck";
                         });

// What a descriptor found is what gets opened, whatever has taken its name since; anything but a
// regular file is refused before it is opened at all.
TEST(OpenFoundRegular, OpensWhatWasFoundAndRefusesTheRest) {
  test_support::TempDir dir;
  put(dir.path() / "song.mp3", "found");
  put(dir.path() / "other.mp3", "OTHER");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0644), 0);
  // O_PATH pins the file itself without opening it for reading. The rename below then takes its
  // name, yet the descriptor still refers to the file holding "found".
  UniqueFd song(::open((dir.path() / "song.mp3").c_str(), O_PATH | O_CLOEXEC));
  sfs::rename(dir.path() / "other.mp3", dir.path() / "song.mp3");
  OpenOutcome opened = open_found_regular(song.get(), system_env());
  ASSERT_TRUE(opened.ok()) << opened.error;
  EXPECT_EQ(contents(opened.file), "found");
  struct Case {
    const char* name;
    std::string error;
  } cases[] = {{"pipe", "Not a regular file (FIFO)"}, {".", "Is a directory"}};
  for (const Case& c : cases) {
    // O_PATH also lets the FIFO be found without waiting for a writer.
    UniqueFd found(::open((dir.path() / c.name).c_str(), O_PATH | O_CLOEXEC));
    OpenOutcome refused = open_found_regular(found.get(), system_env());
    EXPECT_EQ(refused.failed, OpenStep::kNotRegular) << c.name;
    EXPECT_EQ(refused.error, c.error) << c.name;
  }
}

TEST(OpenRegularFile, DevicesAndFifosAreRefusedWithoutWaiting) {
  test_support::TempDir dir;
  const sfs::path fifo = dir.path() / "sheet.cue";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
  // missing type check would show up as a hang.
  EXPECT_EQ(open_regular(fifo).error(), "Not a regular file (FIFO)");
  EXPECT_EQ(open_regular("/dev/zero").error(), "Not a regular file (character device)");
  EXPECT_EQ(open_regular(dir.path()).error(), "Is a directory");
}

TEST(ReadFile, RefusesFifosDevicesAndFilesOverTheLimit) {
  test_support::TempDir dir;
  const sfs::path fifo = dir.path() / "library.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(read_file(fifo).error(), "Not a regular file (FIFO)");
  EXPECT_EQ(read_file_buffer(fifo, 1 << 20).error(), "Not a regular file (FIFO)");
  // /dev/zero never ends, so the type has to be what refuses it, not the 1 MiB limit: the error
  // must not be "File too large".
  EXPECT_EQ(read_file("/dev/zero", 1 << 20).error(), "Not a regular file (character device)");
  put(dir.path() / "big.cue", std::string(101, 'x'));
  EXPECT_EQ(read_file(dir.path() / "big.cue", 100).error(), "File too large");
  // The limit is inclusive: 101 bytes pass at 101 and fail at 100.
  EXPECT_EQ(read_file(dir.path() / "big.cue", 101)->size(), 101u);
}

}  // namespace
}  // namespace vedided::fs
