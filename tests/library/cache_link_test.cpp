// library.json is read and written beneath the library folder: a `_data` or library.json that is a
// link out of the library is refused, and the other library's file stays as it was; one into it is
// followed, its target read and rewritten.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "library/cache_store.h"
#include "library/cache_update.h"
#include "library/data_file.h"
#include "test_support/cache_links.h"
#include "test_support/files.h"
#include "test_support/library_cache_fixture.h"

namespace vedided::library {
namespace {

namespace stdfs = std::filesystem;
using test_support::open_library;

const std::string kRefused = kDataOutsideLibrary;

// The file hash of every track of the library cache of the `_data`-like folder's owner `dir`.
std::string hashes_at(const stdfs::path& dir) {
  std::string out;
  auto read = test_support::read_library_cache(dir);
  if (!read.ok() || !read->has_value()) return read.ok() ? "no file" : read.error();
  for (const TrackV2& t : (*read)->tracks) out += t.file_hash + ";";
  return out;
}

TEST(LoadLibraryCacheLinks, RefusesALinkOutOfTheLibraryAndFollowsOneInside) {
  for (const test_support::CacheLinkCase& c : test_support::kCacheLinkCases) {
    SCOPED_TRACE(c.name);
    const test_support::CacheLinkLibrary library(c);
    auto loaded = load_library_cache(open_library(library.root()));
    if (!c.inside) {
      ASSERT_FALSE(loaded.ok());
      EXPECT_EQ(loaded.error(), "read library cache failed: " + kRefused);
      continue;
    }
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    ASSERT_TRUE(loaded->has_value());
    ASSERT_EQ((*loaded)->tracks.size(), 1u);
    EXPECT_EQ((*loaded)->tracks[0].file_hash, "inside");
  }
}

// The cycle's read-change-write and save_library_cache's write: out of the library nothing is
// written (the other library keeps its track); inside, the file the link leads to takes the write
// and the link stays.
TEST(LoadLibraryCacheLinks, WritersRefuseALinkOutOfTheLibraryAndRewriteOneInside) {
  for (const test_support::CacheLinkCase& c : test_support::kCacheLinkCases) {
    SCOPED_TRACE(c.name);
    const test_support::CacheLinkLibrary library(c);
    const stdfs::path& root = library.root();
    const test_support::CacheLinkPlaces& places = library.places();

    Result<bool> updated =
        update_library_cache(open_library(root), [](LibraryCacheV2& cache, bool) -> Result<bool> {
          cache.tracks[0].file_hash += "-updated";
          return true;
        });
    const std::string held_after_update = hashes_at(places.held);
    LibraryCache legacy{1, 2, {}};
    Status saved = save_library_cache(root, legacy, fs::system_env());
    EXPECT_EQ(hashes_at(places.other), "outside;");
    if (!c.inside) {
      ASSERT_FALSE(updated.ok());
      EXPECT_EQ(updated.error(), "parse cache failed: " + kRefused);
      ASSERT_FALSE(saved.ok());
      EXPECT_EQ(
          saved.error(),
          (c.data_link ? "create cache dir failed: " : "write library cache failed: ") + kRefused);
      continue;
    }
    ASSERT_TRUE(updated.ok()) << updated.error();
    EXPECT_TRUE(*updated);
    EXPECT_EQ(held_after_update, "inside-updated;");
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_TRUE(stdfs::is_symlink(c.data_link ? data_dir_path(root) : library_cache_path(root)));
    EXPECT_EQ(test_support::slurp(library_cache_path(places.held)),
              R"({"version":1,"lastScan":2,"tracks":[]})");
  }
}

}  // namespace
}  // namespace vedided::library
