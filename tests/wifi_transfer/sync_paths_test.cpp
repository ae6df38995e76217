// resolve_sync_path in a temporary library with links in and out of it: what resolves, what is
// refused, and that nothing is ever created outside the root.
#include "wifi_transfer/sync_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace vedided::wifi {
namespace {

namespace stdfs = std::filesystem;
using test_support::put;
using test_support::TempDir;

class SyncPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = (tmp_.path() / "Music").string();
    stdfs::create_directories(root_ + "/music");
    put(root_ + "/music/a.mp3", "a");
    stdfs::create_directories(tmp_.path() / "outside");
    put(tmp_.path() / "outside" / "secret.mp3", "s");
    stdfs::create_directories(tmp_.path() / "Music2");
    put(tmp_.path() / "Music2" / "b.mp3", "b");
    stdfs::create_directory_symlink(tmp_.path() / "outside", root_ + "/out");
    stdfs::create_directory_symlink(tmp_.path() / "Music2", root_ + "/sib");
    stdfs::create_symlink(tmp_.path() / "outside" / "secret.mp3", root_ + "/music/link.mp3");
    stdfs::create_symlink(root_ + "/music/a.mp3", root_ + "/music/inner.mp3");
  }

  std::string error_of(const std::string& rel, bool write) {
    auto r = resolve_sync_path(root_, rel, write);
    return r ? "" : r.error();
  }

  TempDir tmp_;
  std::string root_;
};

TEST_F(SyncPaths, CleansSeparatorsAndJoinsOntoTheRootAsGiven) {
  for (const char* empty : {"", "/", "///", "\\"}) {
    EXPECT_EQ(error_of(empty, false), "invalid path") << empty;
    EXPECT_EQ(error_of(empty, true), "invalid path") << empty;
  }
  auto read = resolve_sync_path(root_, "\\music\\a.mp3", false);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->string(), root_ + "/music/a.mp3");
  auto root_itself = resolve_sync_path(root_, ".", false);
  ASSERT_TRUE(root_itself.ok());
  EXPECT_EQ(root_itself->string(), root_ + "/.");
  EXPECT_TRUE(resolve_sync_path(root_, "music/inner.mp3", false).ok());  // a link inside stays in
}

TEST_F(SyncPaths, RefusesEscapesInBothModesWithoutCreatingAnything) {
  for (bool write : {false, true}) {
    for (const char* rel : {"../a.mp3", "music/../../a.mp3", "C:/a.mp3", "C:name/x",
                            "out/secret.mp3", "sib/b.mp3", "music/link.mp3"}) {
      EXPECT_EQ(error_of(rel, write), "path escape blocked") << rel << " write=" << write;
    }
  }
  EXPECT_EQ(error_of("out/new/deeper/x.mp3", true), "path escape blocked");
  EXPECT_EQ(error_of("out/new/deeper/x.mp3", false).rfind("canonicalize file failed: ", 0), 0u);
  // The mended write mode looks before it creates: no folder appears behind the link.
  EXPECT_FALSE(stdfs::exists(tmp_.path() / "outside" / "new"));
  EXPECT_EQ(error_of("missing.mp3", false).rfind("canonicalize file failed: ", 0), 0u);
  EXPECT_EQ(resolve_sync_path(root_ + "/none", "a.mp3", false)
                .error()
                .rfind("canonicalize root failed: ", 0),
            0u);
}

TEST_F(SyncPaths, WriteModeCreatesTheFoldersButNotTheFile) {
  auto path = resolve_sync_path(root_, "new/sub/a.mp3", true);
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(path->string(), root_ + "/new/sub/a.mp3");
  EXPECT_TRUE(stdfs::is_directory(root_ + "/new/sub"));
  EXPECT_FALSE(stdfs::exists(*path));
  put(root_ + "/file", "x");
  EXPECT_EQ(error_of("file/a.mp3", true).rfind("create dir failed: ", 0), 0u);
}

}  // namespace
}  // namespace vedided::wifi
