// load_library_cache reads library.json beneath the library folder: a `_data` or library.json
// that is a link out of the library is refused, one into it is followed.
#include <gtest/gtest.h>

#include <filesystem>

#include "library/cache_store.h"
#include "test_support/cache_links.h"
#include "test_support/temp_dir.h"

namespace vedided::library {
namespace {

TEST(LoadLibraryCacheLinks, RefusesALinkOutOfTheLibraryAndFollowsOneInside) {
  for (const test_support::CacheLinkCase& c : test_support::kCacheLinkCases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir tmp;
    const std::filesystem::path root =
        test_support::make_cache_link_case(std::filesystem::canonical(tmp.path()), c);
    auto loaded = load_library_cache(root);
    if (!c.inside) {
      ASSERT_FALSE(loaded.ok());
      EXPECT_EQ(loaded.error(), "read library cache failed: path leads outside the root folder");
      continue;
    }
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    ASSERT_TRUE(loaded->has_value());
    ASSERT_EQ((*loaded)->tracks.size(), 1u);
    EXPECT_EQ((*loaded)->tracks[0].file_hash, "inside");
  }
}

}  // namespace
}  // namespace vedided::library
