// fingerprints.json and ignored_duplicates.json are read and written beneath the library folder: a
// `_data` or store file that is a link out of the library reads as no data and is never written
// through (the other library's file stays byte for byte); one into the library is followed, its
// target read and rewritten.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "library/data_file.h"
#include "library/data_paths.h"
#include "library/duplicate_stores/fingerprint_cache.h"
#include "library/duplicate_stores/ignored_duplicates.h"
#include "test_support/cache_links.h"
#include "test_support/files.h"

namespace vedided::library {
namespace {

namespace stdfs = std::filesystem;
using test_support::slurp;

// Both writers have to fail with this same text when the link leads out of the library.
const std::string kRefused = kDataOutsideLibrary;

std::optional<std::vector<CacheTrackFile>> no_cache(const LibraryFolder&) { return std::nullopt; }

// Holds one link layout per test. `make` has to run first: it fills `places_`, `theirs_` and
// `before_`, on which `held` and the later comparisons depend.
class StoreLinks : public ::testing::TestWithParam<test_support::CacheLinkCase> {
 protected:
  // The case for the store file `name`, each file holding one record keyed by the marker.
  stdfs::path make(std::string_view name, const test_support::DataFileWriter& write) {
    // Built here and not in a constructor, since the store name and its writer differ from test to
    // test.
    library_.emplace(GetParam(), name, write);
    places_ = library_->places();
    theirs_ = data_dir_path(places_.other) / name;
    // Taken before any store call, so a later difference can only come from the code under test.
    before_ = slurp(theirs_);
    return library_->root();
  }
  // The store file behind a link into the library, where a followed write has to arrive.
  stdfs::path held(std::string_view name) const { return data_dir_path(places_.held) / name; }

  std::optional<test_support::CacheLinkLibrary> library_;
  test_support::CacheLinkPlaces places_;
  stdfs::path theirs_;
  std::string before_;
};

TEST_P(StoreLinks, FingerprintCache) {
  const test_support::CacheLinkCase& c = GetParam();
  const stdfs::path root =
      make(kFingerprintCacheFileName, [](const stdfs::path& dir, const std::string& marker) {
        // The marker becomes the file hash, which keys the loaded map; the key therefore shows
        // whose file was read.
        test_support::put(data_dir_path(dir) / kFingerprintCacheFileName,
                          R"({"version":2,"last_updated":1,"fingerprints":[{"file_hash":")" +
                              marker + R"(","acoust_id":"a","fingerprint":[1],"duration":2.0}]})");
      });
  const LibraryFolder folder = LibraryFolder::open(root, fs::system_env());

  FingerprintMap loaded;
  Result<std::uint64_t> saved{0};
  ::testing::internal::CaptureStdout();
  // Load and save run between the start and end of the stdout capture, and the captured text is
  // dropped. The assertions wait until the capture has ended, so an early return cannot leave it
  // open.
  loaded = load_fingerprint_cache(folder, no_cache);
  saved = save_fingerprint_cache(folder, {{"new", "b", {2}, 3.0}});
  ::testing::internal::GetCapturedStdout();
  // Required for links in both directions, before the cases part.
  EXPECT_EQ(slurp(theirs_), before_);
  if (!c.inside) {
    EXPECT_TRUE(loaded.empty());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), kRefused);
    return;
  }
  EXPECT_EQ(loaded.size(), 1u);
  EXPECT_TRUE(loaded.contains("inside"));
  ASSERT_TRUE(saved.ok()) << saved.error();
  // The save reports the one entry it was given, though the file then holds two: the record
  // already there and the new one.
  EXPECT_EQ(*saved, 1u);
  const std::string now = slurp(held(kFingerprintCacheFileName));
  EXPECT_NE(now.find("\"inside\""), std::string::npos);
  EXPECT_NE(now.find("\"new\""), std::string::npos);
}

TEST_P(StoreLinks, IgnoredDuplicates) {
  const test_support::CacheLinkCase& c = GetParam();
  const stdfs::path root =
      make(kIgnoredDuplicatesFileName, [](const stdfs::path& dir, const std::string& marker) {
        // Here the marker becomes the group id, checked below as `inside`.
        test_support::put(data_dir_path(dir) / kIgnoredDuplicatesFileName,
                          R"({"version":1,"items":[{"groupId":")" + marker +
                              R"(","reason":"metadata","filePaths":[],"ignoredAt":5}]})");
      });
  const LibraryFolder folder = LibraryFolder::open(root, fs::system_env());

  IgnoredDuplicatesList list = read_ignored_duplicates(folder);
  // A link out of the library counts as no file at all, not as an empty list.
  EXPECT_EQ(read_ignored_duplicates_if_present(folder).has_value(), c.inside);
  // This writer replaces the whole list instead of merging, so the next list starts as a copy of
  // the one read.
  IgnoredDuplicatesList next = list;
  next.items.push_back({"new", DuplicateReason::kFileHash, {"/a"}, 6});
  Status written = write_ignored_duplicates(folder, next);
  EXPECT_EQ(slurp(theirs_), before_);
  // Neither a set-aside copy nor a temporary file may appear in the other library.
  EXPECT_EQ(test_support::names_in(data_dir_path(places_.other)),
            std::vector<std::string>{std::string(kIgnoredDuplicatesFileName)});
  if (!c.inside) {
    EXPECT_EQ(list, IgnoredDuplicatesList{});
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), kRefused);
    return;
  }
  ASSERT_EQ(list.items.size(), 1u);
  EXPECT_EQ(list.items[0].group_id, "inside");
  ASSERT_TRUE(written.ok()) << written.error();
  // An exact match with `next` shows that the write went through the link to its target.
  EXPECT_EQ(slurp(held(kIgnoredDuplicatesFileName)), next.serialize());
  // The list read, so the writer set nothing aside.
  for (const std::string& name : test_support::names_in(data_dir_path(places_.held))) {
    EXPECT_EQ(name.find(".unreadable-"), std::string::npos) << name;
  }
}

// Runs both tests on every link case.
INSTANTIATE_TEST_SUITE_P(Stores, StoreLinks, ::testing::ValuesIn(test_support::kCacheLinkCases),
                         [](const auto& info) {
                           return test_support::cache_link_test_name(info.param);
                         });

}  // namespace
}  // namespace vedided::library
