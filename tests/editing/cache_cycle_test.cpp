#include "editing/cache_cycle.h"

#include <gtest/gtest.h>

#include "library/cache_store.h"
#include "library/data_paths.h"
#include "library/library_cache.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace vedided::editing {
namespace {

using library::LibraryCacheV2;
using library::TrackV2;
using test_support::put;
using test_support::slurp;
using test_support::TempDir;

TrackV2 track(const std::string& rel, const std::string& acoust = "") {
  TrackV2 t;
  t.id = "id-" + rel;
  t.name = rel;
  t.rel_path = rel;
  t.abs_path = "/lib/" + rel;
  t.acoust_id = acoust;
  t.source = "scanned";
  t.version = 2;
  return t;
}

class CacheCycle : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(library::data_dir_path(root())); }
  std::filesystem::path root() const { return dir_.path(); }
  std::filesystem::path file() const { return library::library_cache_path(root()); }
  void store(const LibraryCacheV2& cache) {
    ASSERT_TRUE(library::write_library_cache(file(), cache).ok());
  }
  LibraryCacheV2 load() const {
    auto read = library::read_library_cache_file(file());
    EXPECT_TRUE(read.ok() && read->has_value());
    return read.ok() && read->has_value() ? **read : LibraryCacheV2{};
  }

 private:
  TempDir dir_;
};

TEST_F(CacheCycle, AbsentCacheBecomesOneTrackWithItsIndex) {
  ASSERT_TRUE(store_edited_record(root(), {"a.mp3", "/lib/a.mp3"}, track("a.mp3", "ac")).ok());
  LibraryCacheV2 cache = load();
  ASSERT_EQ(cache.tracks.size(), 1u);
  EXPECT_EQ(cache.last_scan, 0u);
  ASSERT_TRUE(cache.acoust_index);
  EXPECT_EQ(cache.acoust_index->at("ac"), (std::vector<uint64_t>{0}));
}

TEST_F(CacheCycle, ReplacesInPlaceByOldRelPathOrAbsPathElseAppends) {
  LibraryCacheV2 start;
  start.last_scan = 42;
  start.tracks = {track("x.mp3", "same"), track("old.mp3"), track("y.mp3", "same")};
  store(start);

  TrackV2 renamed = track("new.mp3", "same");
  ASSERT_TRUE(store_edited_record(root(), {"old.mp3", "/elsewhere"}, renamed).ok());
  LibraryCacheV2 cache = load();
  ASSERT_EQ(cache.tracks.size(), 3u);
  EXPECT_EQ(cache.tracks[1], renamed);
  EXPECT_EQ(cache.last_scan, 42u);
  EXPECT_EQ(cache.acoust_index->at("same"), (std::vector<uint64_t>{0, 1, 2}));

  TrackV2 by_abs = track("z.mp3");
  ASSERT_TRUE(store_edited_record(root(), {"nothing", "/lib/y.mp3"}, by_abs).ok());
  cache = load();
  EXPECT_EQ(cache.tracks[2], by_abs);
  EXPECT_EQ(cache.acoust_index->at("same"), (std::vector<uint64_t>{0, 1}));

  ASSERT_TRUE(store_edited_record(root(), {"q.mp3", "/lib/q.mp3"}, track("q.mp3")).ok());
  cache = load();
  ASSERT_EQ(cache.tracks.size(), 4u);
  EXPECT_EQ(cache.tracks[3].rel_path, "q.mp3");
}

TEST_F(CacheCycle, UnreadableCacheIsLeftByteForByte) {
  const std::string cases[] = {
      "{\"version\":2,\"lastScan\":0,\"tracks\":[{\"id\":",  // cut short
      "[{\"id\":\"a\",\"relPath\":\"a.mp3\"}]",              // the legacy list form
      std::string("\xff\xfe not text", 11),
  };
  for (const auto& bytes : cases) {
    put(file(), bytes);
    Status s = store_edited_record(root(), {"a.mp3", "/lib/a.mp3"}, track("a.mp3"));
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().rfind("parse cache failed: ", 0), 0u) << s.error();
    EXPECT_EQ(slurp(file()), bytes);
  }
}

TEST(CacheCycleFolder, MissingDataFolderIsNotCreated) {
  TempDir dir;
  Status s = store_edited_record(dir.path(), {"a.mp3", "/lib/a.mp3"}, track("a.mp3"));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().rfind("write failed: ", 0), 0u) << s.error();
  EXPECT_FALSE(std::filesystem::exists(library::data_dir_path(dir.path())));
}

}  // namespace
}  // namespace vedided::editing
