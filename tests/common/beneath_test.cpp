#include "common/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support/fault_injection_env.h"
#include "test_support/files.h"
#include "test_support/link_swapper.h"
#include "test_support/temp_dir.h"

namespace vedided::fs {
namespace {

namespace sfs = std::filesystem;
using test_support::put;

// A root with a folder, a link to it, a link out of the root and a file, beside an outside folder.
class FolderBeneath : public ::testing::TestWithParam<BeneathMode> {
 protected:
  void SetUp() override {
    root_ = sfs::canonical(temp_.path()) / "lib";
    outside_ = sfs::canonical(temp_.path()) / "outside";
    sfs::create_directories(root_ / "album");
    sfs::create_directories(outside_);
    put(root_ / "file.mp3", "x");
    sfs::create_directory_symlink(root_ / "album", root_ / "alias");  // absolute, stays inside
    sfs::create_directory_symlink("album", root_ / "near");           // relative, stays inside
    sfs::create_directory_symlink(outside_, root_ / "away");
    sfs::create_directory_symlink("../outside", root_ / "up");
    sfs::create_directory_symlink("nowhere", root_ / "gone");  // dangling
  }

  test_support::TempDir temp_;
  sfs::path root_, outside_;
};

TEST_P(FolderBeneath, FollowsTheWayInsideAndRefusesTheWayOut) {
  using V = std::vector<std::string>;
  struct Case {
    V parts;
    MissingFolders missing;
    BeneathStep failed;
    std::size_t reached;
    std::string error;
    sfs::path made;  // a folder that exists afterwards
  } cases[] = {
      {{}, MissingFolders::kStop, BeneathStep::kNone, 0, "", root_},
      {{"alias", "new"}, MissingFolders::kStop, BeneathStep::kNone, 1, "", {}},
      {{"alias", "new", "deeper"},
       MissingFolders::kCreate,
       BeneathStep::kNone,
       3,
       "",
       root_ / "album/new/deeper"},
      {{"near", "n2"}, MissingFolders::kCreate, BeneathStep::kNone, 2, "", root_ / "album/n2"},
      {{"away", "x"},
       MissingFolders::kCreate,
       BeneathStep::kEscape,
       0,
       "path leads outside the root folder",
       {}},
      {{"up", "x"},
       MissingFolders::kStop,
       BeneathStep::kEscape,
       0,
       "path leads outside the root folder",
       {}},
      {{"gone", "x"}, MissingFolders::kStop, BeneathStep::kNone, 0, "", {}},
      {{"gone", "x"}, MissingFolders::kCreate, BeneathStep::kCreate, 0, "File exists", {}},
      {{"file.mp3", "x"}, MissingFolders::kCreate, BeneathStep::kCreate, 0, "Not a directory", {}},
      {{"file.mp3", "x"}, MissingFolders::kStop, BeneathStep::kOpen, 0, "Not a directory", {}},
      {{"album", ".."}, MissingFolders::kCreate, BeneathStep::kOpen, 0, "Invalid argument", {}},
      {{"a/b"}, MissingFolders::kCreate, BeneathStep::kOpen, 0, "Invalid argument", {}},
  };
  for (const Case& c : cases) {
    const BeneathOutcome got = open_folder_beneath(root_, c.parts, c.missing, FolderAccess::kRead,
                                                   GetParam(), system_env());
    const std::string shown = c.parts.empty() ? "(root)" : c.parts.back();
    EXPECT_EQ(got.failed, c.failed) << shown;
    EXPECT_EQ(got.ok() ? "" : got.error(), c.error) << shown;
    if (got.ok()) {
      EXPECT_EQ(got.reached, c.reached) << shown;
      EXPECT_EQ(::fsync(got.fd.get()), 0) << shown;  // a folder open for reading, not O_PATH
    }
    if (!c.made.empty()) {
      EXPECT_TRUE(sfs::is_directory(c.made)) << shown;
    }
  }
  EXPECT_TRUE(sfs::is_empty(outside_));
  EXPECT_FALSE(sfs::exists(root_ / "album/new/x"));
  EXPECT_FALSE(sfs::exists(root_ / "nowhere"));
}

TEST_P(FolderBeneath, NoSwapOfAFolderForALinkLeadsAWriteOutOfTheRoot) {
  int written = 0;
  {
    test_support::ExchangeSwapper swapper(root_ / "album", root_ / "away");
    const test_support::RaceRounds rounds(0);  // until a hundred writes and a hundred swaps
    for (int i = 0; rounds.go_on(i, written >= 100 && swapper.swaps() >= 100); ++i) {
      const std::string made = "d" + std::to_string(i);
      BeneathOutcome got = open_folder_beneath(root_, {"album", made}, MissingFolders::kCreate,
                                               FolderAccess::kRead, GetParam(), system_env());
      if (!got.ok()) continue;
      const int fd = ::openat(got.fd.get(), "f", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd >= 0) {
        ::close(fd);
        ++written;
      }
    }
    EXPECT_GT(swapper.swaps(), 0u);
  }
  EXPECT_TRUE(sfs::is_empty(outside_));
  EXPECT_GT(written, 0);
}

TEST_P(FolderBeneath, ARootSwappedForALinkIsNotFollowed) {
  sfs::rename(root_, root_.string() + "-moved");
  sfs::create_directory_symlink(outside_, root_);
  for (const std::vector<std::string>& parts :
       {std::vector<std::string>{}, std::vector<std::string>{"x"}}) {
    const BeneathOutcome got = open_folder_beneath(root_, parts, MissingFolders::kCreate,
                                                   FolderAccess::kRead, GetParam(), system_env());
    EXPECT_EQ(got.failed, BeneathStep::kEscape) << parts.size();
    EXPECT_EQ(got.error(), "path leads outside the root folder");
  }
  EXPECT_TRUE(sfs::is_empty(outside_));
}

// The root opened with a link on its way, the root itself or a folder above it, by the kernel's
// resolution and by the walk one name at a time that stands in where the kernel has none: refused
// as a swapped root (kEscape from the root opener and the folder opener alike), never followed;
// a missing root is no escape; the root as it stands is opened by both.
TEST(RootFolder, OpensNoRootWithALinkOnItsWay) {
  test_support::TempDir temp;
  const sfs::path base = sfs::canonical(temp.path());
  const sfs::path root = base / "above" / "lib";
  sfs::create_directories(root);
  sfs::create_directories(base / "elsewhere" / "lib");
  sfs::create_directory_symlink(base / "elsewhere", base / "above-link");
  sfs::create_directory_symlink(base / "elsewhere" / "lib", base / "lib-link");
  struct Case {
    sfs::path root;
    bool refused;
  } cases[] = {
      {root, false},
      {base / "above-link" / "lib", true},  // a folder above the root is a link
      {base / "lib-link", true},            // the root itself is a link
      {base / "above" / "missing", true},
  };
  for (const bool walked : {false, true}) {
    for (const Case& c : cases) {
      // The first open is the kernel's resolution; failed as by a kernel without it makes
      // the walk answer.
      FaultInjectionEnv env{fs::system_env()};
      if (walked) env.fail_nth(FsCall::kOpen, 1, ENOSYS);
      const BeneathOutcome got = open_root_folder(c.root, env);
      const std::string what = c.root.string() + (walked ? " walked" : " resolved");
      ASSERT_EQ(got.ok(), !c.refused) << what;
      if (got.ok()) {
        std::string where;
        int err = 0;
        EXPECT_EQ(relative_under_root(got.fd.get(), root, where, err, system_env()),
                  BeneathStep::kNone)
            << what;
        EXPECT_EQ(where, "") << what;
        continue;
      }
      const bool link = c.root.filename() != "missing";
      EXPECT_EQ(got.failed, link ? BeneathStep::kEscape : BeneathStep::kOpen) << what;
      EXPECT_EQ(got.err, link ? ELOOP : ENOENT) << what;
      if (link) {
        EXPECT_EQ(got.error(), kOutsideRoot) << what;
      }
      FaultInjectionEnv again{fs::system_env()};
      if (walked) again.fail_nth(FsCall::kOpen, 1, ENOSYS);
      const BeneathOutcome folder = open_folder_beneath(
          c.root, {"x"}, MissingFolders::kCreate, FolderAccess::kPath, BeneathMode::kAuto, again);
      EXPECT_EQ(folder.failed, link ? BeneathStep::kEscape : BeneathStep::kOpen) << what;
    }
  }
  EXPECT_TRUE(sfs::is_empty(base / "elsewhere" / "lib"));
}

// A way out is refused as such, whatever it leads to; inside, the descriptor is what was asked.
TEST_P(FolderBeneath, OpenBeneathJudgesTheWayOutBeforeWhatItLeadsTo) {
  put(outside_ / "song.mp3", "s");
  const BeneathOutcome root = open_root_folder(root_, system_env());
  ASSERT_TRUE(root.ok());
  constexpr int kPathFolder = O_PATH | O_DIRECTORY;
  constexpr int kReadFolder = O_RDONLY | O_DIRECTORY;
  struct Case {
    const char* relative;
    int flags;
    BeneathStep failed;
    std::string error;
  } cases[] = {
      {"away/song.mp3", kPathFolder, BeneathStep::kEscape, "path leads outside the root folder"},
      {"up/song.mp3", kReadFolder, BeneathStep::kEscape, "path leads outside the root folder"},
      {"file.mp3", kPathFolder, BeneathStep::kOpen, "Not a directory"},
      {"alias/../file.mp3", kReadFolder, BeneathStep::kOpen, "Not a directory"},
      {"alias", kReadFolder, BeneathStep::kNone, ""},
      {"", kPathFolder, BeneathStep::kNone, ""},
  };
  for (const Case& c : cases) {
    const BeneathOutcome got =
        open_beneath(root.fd.get(), root_, c.relative, c.flags, GetParam(), system_env());
    EXPECT_EQ(got.failed, c.failed) << c.relative;
    EXPECT_EQ(got.ok() ? "" : got.error(), c.error) << c.relative;
    if (got.ok()) {
      std::string where;
      int err = 0;
      EXPECT_EQ(relative_under_root(got.fd.get(), root_, where, err, system_env()),
                BeneathStep::kNone)
          << c.relative;
      EXPECT_EQ(::fcntl(got.fd.get(), F_GETFL) & O_PATH, c.flags & O_PATH) << c.relative;
    }
  }
}

// A place deeper than the kernel can name (its path over a page long) is not taken for a way
// out of the root: the walk says the name is too long.
TEST_P(FolderBeneath, APathTooLongToNameIsNotAnEscape) {
  const BeneathOutcome root = open_root_folder(root_, system_env());
  ASSERT_TRUE(root.ok());
  // A way of 4,090 bytes, which the kernel takes as a name, to a place whose whole path is not.
  std::vector<std::string> parts;
  for (std::size_t length = 0; length < 4090;) {
    const std::size_t part = std::min<std::size_t>(200, 4090 - length - (parts.empty() ? 0 : 1));
    parts.push_back(std::string(part, 'd'));
    length += part + (parts.size() > 1 ? 1 : 0);
  }
  ASSERT_GT(root_.string().size() + 4090, 4096u);
  const BeneathOutcome made =
      open_folder_beneath(root.fd.get(), root_, parts, MissingFolders::kCreate, FolderAccess::kPath,
                          GetParam(), system_env());
  if (GetParam() == BeneathMode::kKernel) {
    // The kernel judges the way itself and never needs the place's name.
    EXPECT_TRUE(made.ok()) << made.error();
  } else {
    EXPECT_EQ(made.failed, BeneathStep::kCreate);
    EXPECT_EQ(made.error(), std::strerror(ENAMETOOLONG));
  }
  std::string where;
  int err = 0;
  if (made.ok()) {
    EXPECT_EQ(relative_under_root(made.fd.get(), root_, where, err, system_env()),
              BeneathStep::kOpen);
    EXPECT_EQ(err, ENAMETOOLONG);
  }
  // Removed by descriptor, deepest first: the path is too long for removal by name.
  std::vector<UniqueFd> way;
  way.emplace_back(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (const std::string& part : parts) {
    way.emplace_back(::openat(way.back().get(), part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (way.back().get() < 0) break;
  }
  for (std::size_t i = way.size() - 1; i > 0; --i) {
    if (way[i].get() >= 0) ::unlinkat(way[i - 1].get(), parts[i - 1].c_str(), AT_REMOVEDIR);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, FolderBeneath,
                         ::testing::Values(BeneathMode::kKernel, BeneathMode::kDescriptorCheck),
                         [](const auto& info) {
                           return info.param == BeneathMode::kKernel ? "Kernel" : "DescriptorCheck";
                         });

}  // namespace
}  // namespace vedided::fs
