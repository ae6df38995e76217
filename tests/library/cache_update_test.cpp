/*
 * Tests the read-change-write cycle on library.json, both through update_library_cache and by
 * driving a LibraryCacheCycle by hand. A cycle reads the stored cache, lets a callback change it
 * in memory, and writes only when the callback answers true; a read fault, a false or an error
 * leaves the file alone. The tests confirm the outcome on disk as well as in the returned value.
 * Cycles on the same library must run one after another, from read to write.
 */
#include "library/cache_update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "library/cache_store.h"
#include "library/library_lock.h"
#include "test_support/files.h"
#include "test_support/fixtures_dir.h"
#include "test_support/library_cache_fixture.h"
#include "test_support/temp_dir.h"

namespace vedided::library {
namespace {

namespace stdfs = std::filesystem;
using test_support::put;
using test_support::slurp;

TrackV2 track(const std::string& rel, const std::string& acoust_id = {}) {
  TrackV2 t;
  t.id = rel;
  t.rel_path = rel;
  t.acoust_id = acoust_id;
  t.source = "scanned";
  t.version = 2;
  return t;
}

class CacheUpdate : public ::testing::Test {
 protected:
  // A cycle does not create `_data`, so the folder must be there before a test can write.
  void SetUp() override { stdfs::create_directories(root() / "_data"); }
  stdfs::path root() const { return dir_.path() / "lib"; }
  // The library folder as a command opens the root the application holds (no link followed).
  LibraryFolder folder() const { return LibraryFolder::open(root(), fs::system_env()); }
  stdfs::path file() const { return library_cache_path(root()); }
  // Accepts the current form only. On a failed or empty read the test is marked as failed and an
  // empty cache is returned, so the caller can go on without touching a missing value.
  LibraryCacheV2 stored() const {
    auto cache = test_support::read_library_cache(root());
    EXPECT_TRUE(cache.ok() && cache->has_value());
    return cache.ok() && cache->has_value() ? **cache : LibraryCacheV2{};
  }

  test_support::TempDir dir_;
};

TEST_F(CacheUpdate, AbsentFileIsAnEmptyCacheAndIsWritten) {
  Result<bool> written = update_library_cache(folder(), [](LibraryCacheV2& cache, bool existed) {
    EXPECT_FALSE(existed);
    EXPECT_EQ(cache, LibraryCacheV2{});
    cache.tracks.push_back(track("a.mp3"));
    return Result<bool>(true);
  });
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_TRUE(*written);
  EXPECT_EQ(stored().tracks, std::vector<TrackV2>{track("a.mp3")});
  EXPECT_FALSE(stored().acoust_index.has_value());
}

TEST_F(CacheUpdate, ChangesTheStoredCacheAndRebuildsTheIndexWhenAsked) {
  LibraryCacheV2 start;
  start.last_scan = 7;
  start.tracks = {track("a.mp3", "x")};
  ASSERT_TRUE(test_support::store_library_cache(root(), start).ok());
  const CacheChange append = [](LibraryCacheV2& cache, bool existed) {
    EXPECT_TRUE(existed);
    cache.tracks.push_back(track("b.mp3", "x"));
    return Result<bool>(true);
  };
  ASSERT_TRUE(update_library_cache(folder(), append).ok());
  EXPECT_EQ(stored().tracks.size(), 2u);
  EXPECT_EQ(stored().last_scan, 7u);
  EXPECT_FALSE(stored().acoust_index.has_value());

  ASSERT_TRUE(update_library_cache(folder(), append, IndexUpdate::kRebuild).ok());
  const LibraryCacheV2 after = stored();
  ASSERT_TRUE(after.acoust_index.has_value());
  // The append ran twice, so three tracks share the acoust id `x`. The index is rebuilt after the
  // change and therefore covers the track added in the same cycle: positions 0, 1 and 2.
  EXPECT_EQ(after.acoust_index->at("x"), (std::vector<std::uint64_t>{0, 1, 2}));
}

// Whatever the cycle does not write leaves the file's bytes exactly as they were.
TEST_F(CacheUpdate, FileStaysAsItWasUnlessTheChangeSucceeds) {
  // Covers the two ways a file stays untouched: the read fails and the change is not run, or the
  // change runs and answers false or an error. The legacy file belongs to the first group, because
  // a cycle does not migrate.
  struct Case {
    const char* name;
    std::string bytes;  // the stored file
    Result<bool> change_says;
    std::string error_prefix;  // empty: the cycle succeeds
    bool change_runs;
  };
  const std::string current = R"({"version":2,"lastScan":1,"tracks":[]})";
  const Case cases[] = {
      {"unparsable", "{", Result<bool>(true), "parse cache failed: ", false},
      {"legacy", slurp(std::string(VEDIDED_FIXTURES_DIR) + "/library/library_legacy.json"),
       Result<bool>(true), "parse cache failed: ", false},
      {"not utf-8", "{\"version\":2,\"lastScan\":1,\"tracks\":[],\"\xff\":1}", Result<bool>(true),
       "parse cache failed: stream did not contain valid UTF-8", false},
      {"change declines", current, Result<bool>(false), "", true},
      {"change fails", current, Result<bool>(Error{"no such track"}), "no such track", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(file(), c.bytes);
    bool ran = false;
    Result<bool> out = update_library_cache(
        folder(),
        [&](LibraryCacheV2& cache, bool) {
          ran = true;
          // The cache is altered before the answer is given, so unchanged bytes prove that a
          // declined or failed change is dropped together with its edits in memory.
          cache.tracks.push_back(track("new.mp3"));
          return c.change_says;
        },
        IndexUpdate::kRebuild);
    EXPECT_EQ(ran, c.change_runs);
    if (c.error_prefix.empty()) {
      ASSERT_TRUE(out.ok()) << out.error();
      EXPECT_FALSE(*out);
    } else {
      ASSERT_FALSE(out.ok());
      EXPECT_EQ(out.error().rfind(c.error_prefix, 0), 0u) << out.error();
    }
    EXPECT_EQ(slurp(file()), c.bytes);
  }
}

TEST_F(CacheUpdate, MissingDataFolderFailsTheWrite) {
  stdfs::remove_all(root() / "_data");
  // Without `_data` the read counts as an absent file and raises no error; the failure comes from
  // the write.
  Result<bool> out =
      update_library_cache(folder(), [](LibraryCacheV2&, bool) { return Result<bool>(true); });
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "write failed: No such file or directory");
  EXPECT_FALSE(stdfs::exists(root() / "_data"));
}

// Cycles from several threads, and a caller writing its own bytes in a cycle, lose no update.
TEST_F(CacheUpdate, ConcurrentCyclesLoseNoUpdate) {
  constexpr int kThreads = 4;
  constexpr int kCycles = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kCycles; ++i) {
        // One thread drives the cycle by hand while the other three use update_library_cache, so
        // both routes must exclude each other. The cycle object has to live from the read to the
        // write; ending it in between would let another thread's increment be overwritten.
        if (t == 0) {
          LibraryCacheCycle cycle(folder());
          auto cache = cycle.read();
          LibraryCacheV2 next = cache.ok() && cache->has_value() ? **cache : LibraryCacheV2{};
          next.last_scan += 1;
          std::string bytes;
          next.serialize(bytes);
          ASSERT_TRUE(cycle.write_bytes(bytes).ok());
          continue;
        }
        ASSERT_TRUE(update_library_cache(folder(), [](LibraryCacheV2& cache, bool) {
                      cache.last_scan += 1;
                      return Result<bool>(true);
                    }).ok());
      }
    });
  }
  for (auto& t : threads) t.join();
  // 4 threads with 25 cycles each must give 100; two cycles that read the same value would leave
  // it lower.
  EXPECT_EQ(stored().last_scan, static_cast<std::uint64_t>(kThreads * kCycles));
}

TEST_F(CacheUpdate, SetAsideKeepsTheOldFileUnderANewName) {
  put(file(), "{");
  {
    LibraryCacheCycle cycle(folder());
    // Moving the file does not depend on its content, so a text that cannot be parsed is kept in
    // the same folder under a new name.
    auto moved = cycle.set_aside();
    ASSERT_TRUE(moved.ok() && moved->has_value());
    EXPECT_EQ((*moved)->parent_path(), file().parent_path());
    EXPECT_EQ((*moved)->filename().string().rfind("library.json.unreadable-", 0), 0u);
    EXPECT_EQ(slurp(**moved), "{");
    EXPECT_FALSE(stdfs::exists(file()));
    // Nothing left to move, and a folder in the file's place stays.
    EXPECT_FALSE(cycle.set_aside()->has_value());
    stdfs::create_directory(file());
    EXPECT_FALSE(cycle.set_aside()->has_value());
    EXPECT_TRUE(stdfs::is_directory(file()));
  }
}

// A cycle reaches library.json beneath the library folder only: a link at the root, at `_data` or
// at the file that leads out of the library is neither read nor written through, and the cache
// it leads to stays byte for byte.
TEST_F(CacheUpdate, ALinkOutOfTheLibraryIsNeitherReadNorWritten) {
  struct Case {
    const char* name;
    const char* link;  // relative to the library folder's parent: what becomes a link
    bool folder;       // the link leads to the outside folder (else to its library.json)
  } cases[] = {
      {"root", "lib", true},
      {"_data", "lib/_data", true},
      {"library.json", "lib/_data/library.json", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const stdfs::path outside = dir_.path() / (std::string("outside-") + c.name);
    stdfs::create_directories(outside);
    // The outside file is a valid cache, so the refusal comes from where the link leads and not
    // from the content.
    put(outside / "library.json", R"({"version":2,"lastScan":5,"tracks":[]})");
    const std::string before = slurp(outside / "library.json");
    const stdfs::path link = dir_.path() / c.link;
    const stdfs::path moved = link.string() + ".real";
    // The real folder is moved out of the link's way and put back at the end of the loop;
    // otherwise the `_data` case would place its link beneath the link left by the root case. For
    // library.json there is no file to move, as SetUp makes only `_data`.
    if (stdfs::exists(link)) stdfs::rename(link, moved);
    if (c.folder) {
      stdfs::create_directory_symlink(outside, link);
    } else {
      stdfs::create_symlink(outside / "library.json", link);
    }

    bool changed = false;
    Result<bool> written = update_library_cache(folder(), [&](LibraryCacheV2& cache, bool) {
      changed = true;
      cache.tracks.push_back(track("a.mp3"));
      return Result<bool>(true);
    });
    EXPECT_FALSE(written.ok());
    EXPECT_FALSE(changed);
    EXPECT_EQ(slurp(outside / "library.json"), before);
    EXPECT_EQ(test_support::names_in(outside), std::vector<std::string>{"library.json"});

    stdfs::remove(link);
    if (stdfs::exists(moved)) stdfs::rename(moved, link);
  }
}

// A link at library.json whose target lies inside the library has its target rewritten.
TEST_F(CacheUpdate, ALinkInsideTheLibraryHasItsTargetWritten) {
  put(root() / "kept.json", R"({"version":2,"lastScan":5,"tracks":[]})");
  // The target is relative to the link's own folder, `_data`, so `../kept.json` is the kept.json
  // in the library root.
  stdfs::create_symlink("../kept.json", file());
  Result<bool> written = update_library_cache(folder(), [&](LibraryCacheV2& cache, bool existed) {
    EXPECT_TRUE(existed);
    EXPECT_EQ(cache.last_scan, 5u);
    cache.tracks.push_back(track("a.mp3"));
    return Result<bool>(true);
  });
  ASSERT_TRUE(written.ok()) << written.error();
  // The write must replace the target and not the link; renaming a new file onto the link's name
  // would have removed the link.
  EXPECT_TRUE(stdfs::is_symlink(file()));
  EXPECT_EQ(stored().tracks, std::vector<TrackV2>{track("a.mp3")});
}

}  // namespace
}  // namespace vedided::library
