// The library hash index and the in-memory quick hash: equal to the scan's file hash at the
// window edges, last track wins, and the cache follows the file.
#include "wifi_transfer/hash_index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "common/digest.h"
#include "scan/quick_hash.h"
#include "test_support/cache_links.h"
#include "test_support/digest.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "wifi_transfer/cache_fixture.h"

namespace vedided::wifi {
namespace {

using test_support::put;
using test_support::TempDir;
using test_support::write_hashed_cache;

TEST(QuickHashBytes, EqualsTheScansFileHashAtTheWindowEdges) {
  TempDir dir;
  for (std::size_t n : {0u, 1u, 262144u, 262145u, 300000u, 524288u, 524289u, 1000000u}) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    put(dir.path() / "f", bytes);
    auto from_file = scan::quick_file_hash(dir.path() / "f");
    ASSERT_TRUE(from_file.ok());
    EXPECT_EQ(scan::quick_hash_bytes(bytes), *from_file) << n;
  }
  EXPECT_EQ(scan::quick_hash_bytes(""), test_support::sha256_hex(std::string(8, '\0')));
}

TEST(LibraryHashIndex, LastTrackWinsAndEmptyHashesAreLeftOut) {
  TempDir root;
  write_hashed_cache(root.path(), {{"h1", "/m/a"}, {"", "/m/b"}, {"h1", "/m/c"}, {"h2", "/m/d"}});
  HashIndex index = load_library_hash_index(test_support::open_library(root.path()));
  EXPECT_EQ(index, (HashIndex{{"h1", "/m/c"}, {"h2", "/m/d"}}));
}

TEST(LibraryHashIndex, UnreadableOrUnparsableGivesEmpty) {
  TempDir root;
  EXPECT_TRUE(load_library_hash_index(test_support::open_library(root.path())).empty());
  put(root.path() / "_data" / "library.json", "{\"version\":1}");
  EXPECT_TRUE(load_library_hash_index(test_support::open_library(root.path())).empty());
  put(root.path() / "_data" / "library.json", "\xFF");
  EXPECT_TRUE(load_library_hash_index(test_support::open_library(root.path())).empty());
}

TEST(LibraryHashIndex, CachedPerRootTextRefreshedWhenTheFileChanges) {
  TempDir root;
  const std::string text = root.path().string();
  write_hashed_cache(root.path(), {{"h1", "/m/a"}});
  EXPECT_EQ(library_hash_index(text, fs::system_env()), (HashIndex{{"h1", "/m/a"}}));

  // A scan or edit rewrites the cache: the next call sees it (different size here).
  write_hashed_cache(root.path(), {{"h2", "/m/bb"}, {"h3", "/m/c"}});
  EXPECT_EQ(library_hash_index(text, fs::system_env()),
            (HashIndex{{"h2", "/m/bb"}, {"h3", "/m/c"}}));
}

// The index is read beneath the library folder: a `_data` or library.json that leads out of the
// library gives no entry of the other library (its hashes would skip a phone file as a duplicate
// and name a path outside), one that leads inside is followed.
TEST(LibraryHashIndex, RefusesACacheLinkOutOfTheLibraryAndFollowsOneInside) {
  for (const test_support::CacheLinkCase& c : test_support::kCacheLinkCases) {
    SCOPED_TRACE(c.name);
    const test_support::CacheLinkLibrary library(c);
    const std::string root = library.root().string();
    for (const HashIndex& index : {load_library_hash_index(test_support::open_library(root)),
                                   library_hash_index(root, fs::system_env())}) {
      if (c.inside) {
        ASSERT_EQ(index.size(), 1u);
        EXPECT_TRUE(index.contains("inside"));
      } else {
        EXPECT_TRUE(index.empty());
      }
    }
  }
}

}  // namespace
}  // namespace vedided::wifi
