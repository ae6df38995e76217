#include "library/library_lock.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"

namespace vedided::library {
namespace {

namespace stdfs = std::filesystem;

TEST(LibraryLock, SpellingsOfOneFolderShareOneMutex) {
  test_support::TempDir tmp;
  const stdfs::path root = tmp.path() / "music";
  stdfs::create_directories(root / "sub");
  stdfs::create_directory_symlink(root, tmp.path() / "link");

  std::mutex& m = library_mutex(root);
  EXPECT_EQ(&library_mutex(root.string() + "/"), &m);
  EXPECT_EQ(&library_mutex(root / "sub" / ".."), &m);
  EXPECT_EQ(&library_mutex(tmp.path() / "link"), &m);
  EXPECT_NE(&library_mutex(tmp.path() / "music2"), &m);
  // A folder that does not exist yet keys on its normal form.
  EXPECT_EQ(&library_mutex(tmp.path() / "new" / "x" / ".."), &library_mutex(tmp.path() / "new"));
}

// A stored file's mutex is keyed like the library's, and never is a library's mutex, so that a
// caller holding the library's lock can take it too.
TEST(LibraryLock, StoreFileMutexesAreTheirOwn) {
  test_support::TempDir tmp;
  const stdfs::path data = tmp.path() / "music" / "_data";
  stdfs::create_directories(data);
  std::mutex& m = store_file_mutex(data / "fingerprints.json");
  EXPECT_EQ(&store_file_mutex(data / ".." / "_data" / "fingerprints.json"), &m);
  EXPECT_NE(&store_file_mutex(data / "other.json"), &m);
  EXPECT_NE(&library_mutex(data / "fingerprints.json"), &m);
  auto library = library_lock(tmp.path() / "music");
  std::unique_lock<std::mutex> file(m, std::try_to_lock);
  EXPECT_TRUE(file.owns_lock());
}

}  // namespace
}  // namespace vedided::library
