#include "common/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "test_support/temp_dir.h"

namespace vedided::fs {
namespace {

struct UnderRootCase {
  const char* path;
  const char* root;
  bool under;
};

TEST(Fs, IsUnderRootComparesWholeComponents) {
  const UnderRootCase cases[] = {
      {"/music", "/music", true},
      {"/music/a.mp3", "/music", true},
      {"/music/x/y/z.flac", "/music", true},
      {"/music2", "/music", false},
      {"/music2/a.mp3", "/music", false},
      {"/musi", "/music", false},
      {"/", "/music", false},
      {"/music/a", "/music/", true},
      {"/other/music/a", "/music", false},
      {"/anything", "/", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_under_root(c.path, c.root), c.under) << c.path << " under " << c.root;
  }
}

TEST(Fs, RelativeToRootUsesSlashes) {
  EXPECT_EQ(*relative_to_root("/music/a/b.mp3", "/music"), "a/b.mp3");
  EXPECT_EQ(*relative_to_root("/music", "/music"), "");
  EXPECT_EQ(relative_to_root("/music2/b.mp3", "/music").error(), "path not under library root");
}

TEST(Fs, CanonicalPathResolvesSymlinksAndDots) {
  test_support::TempDir dir;
  std::filesystem::create_directories(dir.path() / "real/sub");
  std::filesystem::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  auto c = canonical_path(dir.path() / "link/sub/../sub");
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(*c, std::filesystem::canonical(dir.path()) / "real/sub");
  EXPECT_FALSE(canonical_path(dir.path() / "missing").ok());
}

TEST(Fs, AtomicWriteReplacesWholeFileAndLeavesNoTemporary) {
  test_support::TempDir dir;
  auto file = dir.path() / "library.json";
  ASSERT_TRUE(atomic_write_file(file, "old contents that are longer").ok());
  ASSERT_TRUE(atomic_write_file(file, "new").ok());
  EXPECT_EQ(*read_file(file), "new");
  size_t entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(Fs, AtomicWriteFailureKeepsOldFile) {
  test_support::TempDir dir;
  auto file = dir.path() / "missing-folder" / "x.json";
  EXPECT_FALSE(atomic_write_file(file, "x").ok());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing-folder"));
}

TEST(Fs, RenameNoReplaceRefusesExistingTarget) {
  test_support::TempDir dir;
  auto a = dir.path() / "a.mp3";
  auto b = dir.path() / "b.mp3";
  ASSERT_TRUE(atomic_write_file(a, "A").ok());
  ASSERT_TRUE(atomic_write_file(b, "B").ok());
  EXPECT_FALSE(rename_no_replace(a, b).ok());
  EXPECT_EQ(*read_file(b), "B");
  EXPECT_EQ(*read_file(a), "A");
  auto c = dir.path() / "c.mp3";
  ASSERT_TRUE(rename_no_replace(a, c).ok());
  EXPECT_FALSE(std::filesystem::exists(a));
  EXPECT_EQ(*read_file(c), "A");
}

TEST(Fs, ReadFileReportsTheCause) {
  auto r = read_file("/nonexistent/for/sure");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory");
}

}  // namespace
}  // namespace vedided::fs
