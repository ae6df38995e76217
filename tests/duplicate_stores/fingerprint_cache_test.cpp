// fingerprints.json: loading (never failing, legacy files migrated through the library cache),
// merging saves, the pretty form and the two stdout lines.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <limits>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/json/json.h"
#include "duplicate_stores/test_files.h"
#include "library/data_paths.h"
#include "library/duplicate_stores/fingerprint_cache.h"
#include "library/duplicate_stores/library_cache_files.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace vedided::library {
namespace {

namespace stdfs = std::filesystem;
using testing::kFixtures;
using testing::put;
using testing::slurp;

// Stands for a library without a track cache. Loads that are not about migration pass it, so their
// result cannot depend on library.json.
std::optional<std::vector<CacheTrackFile>> no_cache(const LibraryFolder&) { return std::nullopt; }

LibraryFolder opened(const std::string& root) {
  return LibraryFolder::open_text(root, fs::system_env());
}

// The save time differs from run to run. Setting it to 0 lets the rest of the file be compared
// byte for byte with the golden one.
std::string zero_last_updated(const std::string& text) {
  return std::regex_replace(text, std::regex("\"last_updated\": [0-9]+"), "\"last_updated\": 0");
}

// Each test has its own library root, with nothing in it at the start. The data folder is not made
// up front because some tests check what happens without it.
class FingerprintCacheFile : public ::testing::Test {
 protected:
  std::string root() const { return dir_.path().string(); }
  stdfs::path file() const { return dir_.path() / "_data" / "fingerprints.json"; }
  // A save does not create this folder, so a test that saves before any file has been put there
  // must call this first.
  void make_data_dir() const { stdfs::create_directories(dir_.path() / "_data"); }

  // Runs `fn`, returning what it printed on the standard output.
  template <class Fn>
  static std::string stdout_of(Fn&& fn) {
    ::testing::internal::CaptureStdout();
    // An ASSERT inside `fn` leaves only the lambda, so the capture is still ended below and the
    // checks after the call still run.
    fn();
    return ::testing::internal::GetCapturedStdout();
  }

  test_support::TempDir dir_;
};

// These two records carry the edge values: 4294967295 is the largest 32-bit code, the second has
// an empty AcoustID and no codes, and 0.1 has no exact binary form, so it shows how durations are
// printed.
const FingerprintData kH1{"h1", "a1", {0, 32767, 4294967295u}, 180.0};
const FingerprintData kH2{"h2", "", {}, 0.1};

TEST_F(FingerprintCacheFile, SaveWithoutFileWritesTheGoldenForm) {
  make_data_dir();
  Result<std::uint64_t> n{0};
  const std::string out = stdout_of([&] {
    n = save_fingerprint_cache(opened(root()), {kH1, kH2});
  });
  ASSERT_TRUE(n.ok()) << n.error();
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(zero_last_updated(slurp(file())), slurp(kFixtures / "fingerprints.json"));
  // The line gives the records added and the total in the file. They are equal here because there
  // was no file before.
  EXPECT_EQ(out, "已保存 2 个新声纹指纹到 \"" + file().string() + "\"，总计 2 个\n");
}

// With nothing to save the call succeeds before it needs the data folder, where the next test
// shows that a single record fails without it.
TEST_F(FingerprintCacheFile, EmptySaveTouchesNothing) {
  std::string out = stdout_of([&] {
    auto n = save_fingerprint_cache(opened(root()), {});
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(*n, 0u);
  });
  EXPECT_EQ(out, "");
  EXPECT_FALSE(stdfs::exists(dir_.path() / "_data"));
}

TEST_F(FingerprintCacheFile, SaveWithoutDataFolderFailsAndCreatesNothing) {
  std::string out = stdout_of([&] {
    auto n = save_fingerprint_cache(opened(root()), {kH1});
    ASSERT_FALSE(n.ok());
    EXPECT_EQ(n.error(), "No such file or directory");
  });
  EXPECT_EQ(out, "");
  EXPECT_FALSE(stdfs::exists(dir_.path() / "_data"));
}

// The file starts with h1 and h0. The new h1 takes the old one's place at index 0, h0 is
// untouched, and n1 goes to the end, so the order of known records survives a save. The total is 2
// + 1 = 3, though three records were passed in.
TEST_F(FingerprintCacheFile, SaveReplacesInPlaceAndKeepsVersion) {
  put(file(), R"({"version":7,"last_updated":1,"fingerprints":[)"
              R"({"file_hash":"h1","acoust_id":"old","fingerprint":[9],"duration":1},)"
              R"({"file_hash":"h0","acoust_id":"z","fingerprint":[],"duration":2}]})");
  FingerprintData newer = kH1;
  FingerprintData n1{"n1", "x", {1}, 1.0};
  FingerprintData n1b{"n1", "y", {2}, 2.0};
  Result<std::uint64_t> n{0};
  std::string out = stdout_of([&] {
    n = save_fingerprint_cache(opened(root()), {newer, n1, n1b});
  });
  ASSERT_TRUE(n.ok()) << n.error();
  // The return value counts hashes that are new to the file, not records written.
  EXPECT_EQ(*n, 1u);  // h1 replaced, n1 appended once (its second copy replaces the first)
  EXPECT_NE(out.find("，总计 3 个"), std::string::npos) << out;
  auto cache = json::read_text<FingerprintCache>(slurp(file()));
  ASSERT_TRUE(cache.ok()) << cache.error();
  // A readable file keeps its own version, while the time is renewed. The next test shows that a
  // fresh start writes version 2.
  EXPECT_EQ(cache->version, 7u);
  EXPECT_GT(cache->last_updated, 1u);
  ASSERT_EQ(cache->fingerprints.size(), 3u);
  EXPECT_EQ(cache->fingerprints[0], newer);
  EXPECT_EQ(cache->fingerprints[1].file_hash, "h0");
  EXPECT_EQ(cache->fingerprints[2], n1b);
}

// Migration is the work of a load, not of a save. A save treats a legacy file like a broken one
// and writes only the records it was given, so legacy records survive only if a load has migrated
// them first.
TEST_F(FingerprintCacheFile, SaveOverLegacyOrBrokenFileStartsAfresh) {
  for (const std::string& content :
       {slurp(kFixtures / "legacy_fingerprints.json"), std::string("{\"version\":2,")}) {
    put(file(), content);
    Result<std::uint64_t> n{0};
    stdout_of([&] { n = save_fingerprint_cache(opened(root()), {kH2}); });
    ASSERT_TRUE(n.ok()) << n.error();
    EXPECT_EQ(*n, 1u);
    auto cache = json::read_text<FingerprintCache>(slurp(file()));
    ASSERT_TRUE(cache.ok()) << cache.error();
    EXPECT_EQ(cache->version, 2u);
    EXPECT_EQ(cache->fingerprints, std::vector<FingerprintData>{kH2});
  }
}

// A non-finite duration has no JSON form: the record is not stored, so the file stays readable.
TEST_F(FingerprintCacheFile, NonFiniteDurationIsNeverWritten) {
  make_data_dir();
  FingerprintData nan{"nan", "a", {1}, std::numeric_limits<double>::quiet_NaN()};
  // Uses the hash of a record already in the file, to show that a non-finite record is dropped
  // before it can replace the stored one.
  FingerprintData inf{"h1", "a", {1}, std::numeric_limits<double>::infinity()};
  Result<std::uint64_t> n{0};
  stdout_of([&] { n = save_fingerprint_cache(opened(root()), {kH1}); });
  stdout_of([&] { n = save_fingerprint_cache(opened(root()), {nan, inf, kH2}); });
  ASSERT_TRUE(n.ok()) << n.error();
  // Three records go in, but only kH2 counts: the other two were skipped without making the save
  // fail.
  EXPECT_EQ(*n, 1u);
  FingerprintMap map;
  stdout_of([&] { map = load_fingerprint_cache(opened(root()), no_cache); });
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("h1"), kH1);  // the stored record was not replaced by the non-finite one
  EXPECT_EQ(map.at("h2"), kH2);
}

// A cache above its bound loads as none, prints nothing and is left as it is.
TEST_F(FingerprintCacheFile, CacheAboveItsBoundLoadsEmptyAndIsKept) {
  // One byte above the bound is the smallest size that must be turned away, so this also catches a
  // limit that is off by one.
  test_support::sparse_file(file(), kMaxFingerprintCacheBytes + 1);
  FingerprintMap map;
  EXPECT_EQ(stdout_of([&] { map = load_fingerprint_cache(opened(root()), no_cache); }), "");
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(stdfs::file_size(file()), kMaxFingerprintCacheBytes + 1);
}

struct LoadCase {
  // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* name;
  const char* text;
  int size;  // -1: nothing printed, empty map
};

class FingerprintLoad : public ::testing::TestWithParam<LoadCase> {};

// A file that can't be read in full gives an empty map and no output, which is different from a
// readable file with no records: that one prints a count of 0. In both cases the file must come
// out unchanged.
TEST_P(FingerprintLoad, NeverFailsAndPrintsOnlyForAReadableFile) {
  test_support::TempDir dir;
  const stdfs::path path = dir.path() / "_data" / "fingerprints.json";
  put(path, GetParam().text);
  FingerprintMap map;
  ::testing::internal::CaptureStdout();
  map = load_fingerprint_cache(opened(dir.path().string()), no_cache);
  const std::string out = ::testing::internal::GetCapturedStdout();
  if (GetParam().size < 0) {
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(out, "");
  } else {
    // This is the size of the map, so a hash that appears twice in the file counts once, in the
    // printed line too.
    EXPECT_EQ(static_cast<int>(map.size()), GetParam().size);
    EXPECT_EQ(out, "已加载 " + std::to_string(GetParam().size) + " 个声纹指纹数据\n");
  }
  EXPECT_EQ(slurp(path), GetParam().text);  // a load never rewrites a current-form file
}

// Each row with -1 breaks a single rule, and that is enough to lose the whole file: no record is
// rescued from it. CodeTooLarge uses 4294967296, one more than 32 bits can hold. In MixedForms the
// second record has a path where the first has a hash, so the list fits neither the current nor
// the legacy form.
INSTANTIATE_TEST_SUITE_P(
    DuplicateStores, FingerprintLoad,
    ::testing::Values(
        LoadCase{"EmptyList", R"({"version":2,"last_updated":0,"fingerprints":[]})", 0},
        LoadCase{"SameHashTwiceCountsOnce",
                 R"({"version":2,"last_updated":0,"fingerprints":[)"
                 R"({"file_hash":"h","acoust_id":"1","fingerprint":[1],"duration":1},)"
                 R"({"file_hash":"h","acoust_id":"2","fingerprint":[2],"duration":2}]})",
                 1},
        LoadCase{"IntegerDuration",
                 R"({"version":0,"last_updated":0,"fingerprints":[)"
                 R"({"file_hash":"h","acoust_id":"1","fingerprint":[1],"duration":3}]})",
                 1},
        LoadCase{"NoDuration",
                 R"({"version":2,"last_updated":0,"fingerprints":[)"
                 R"({"file_hash":"h","acoust_id":"1","fingerprint":[1]}]})",
                 -1},
        LoadCase{"CodeTooLarge",
                 R"({"version":2,"last_updated":0,"fingerprints":[)"
                 R"({"file_hash":"h","acoust_id":"1","fingerprint":[4294967296],"duration":1}]})",
                 -1},
        LoadCase{"NegativeVersion", R"({"version":-1,"last_updated":0,"fingerprints":[]})", -1},
        LoadCase{"TrailingText", R"({"version":2,"last_updated":0,"fingerprints":[]} x)", -1},
        LoadCase{"NotUtf8",
                 "{\"version\":2,\"last_updated\":0,\"fingerprints\":[{\"file_hash\":\"\xff\","
                 "\"acoust_id\":\"\",\"fingerprint\":[],\"duration\":1}]}",
                 -1},
        LoadCase{"MixedForms",
                 R"({"version":2,"last_updated":0,"fingerprints":[)"
                 R"({"file_hash":"h","acoust_id":"1","fingerprint":[1],"duration":1},)"
                 R"({"abs_path":"/a","acoust_id":"1","fingerprint":[1],"duration":1}]})",
                 -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The IntegerDuration row above checks only the count; this one checks that an integer 3 arrives
// as the double 3.0.
TEST_F(FingerprintCacheFile, IntegerDurationReadsAsSeconds) {
  put(file(), R"({"version":2,"last_updated":0,"fingerprints":[)"
              R"({"file_hash":"h","acoust_id":"1","fingerprint":[1],"duration":3}]})");
  FingerprintMap map;
  stdout_of([&] { map = load_fingerprint_cache(opened(root()), no_cache); });
  EXPECT_EQ(map.at("h").duration, 3.0);
}

// Without a second argument the load looks for the library's own track cache, which is missing
// here. No path can be matched to a hash, so the map is empty, yet the count is printed because
// the file itself was readable. The legacy file must stay as it was, so that a later load can
// still migrate it.
TEST_F(FingerprintCacheFile, LegacyWithoutLibraryCacheStaysAndLoadsEmpty) {
  const std::string legacy = slurp(kFixtures / "legacy_fingerprints.json");
  put(file(), legacy);
  FingerprintMap map;
  const std::string out = stdout_of([&] { map = load_fingerprint_cache(opened(root())); });
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(out, "已加载 0 个声纹指纹数据\n");
  EXPECT_EQ(slurp(file()), legacy);
}

// Paths match byte for byte ("/M/A.flac" is not "/m/a.flac"); matched records are re-keyed by the
// tracks' file hashes and written back in the current form.
TEST_F(FingerprintCacheFile, LegacyMigratesThroughTheLibraryCache) {
  put(file(), slurp(kFixtures / "legacy_fingerprints.json"));
  // Builds a track entry in which only the id, path and file hash vary. The path is what legacy
  // records are matched on, and the hash is their new key.
  auto track = [](const char* id, const char* path, const char* hash) {
    return std::string(R"({"id":")") + id + R"(","name":"n","relPath":"r","absPath":")" + path +
           R"(","size":1,"lastModified":2,"fileHash":")" + hash +
           R"(","acoustId":"","source":"scanned","version":2,"isVirtualTrack":false,"hasLyric":false})";
  };
  // Only the first track has a path that a legacy record matches. The second shows that a track
  // without a fingerprint adds nothing.
  put(dir_.path() / "_data" / "library.json", R"({"version":2,"lastScan":0,"tracks":[)" +
                                                  track("1", "/m/a.flac", "HA") + "," +
                                                  track("2", "/m/other.flac", "HO") + "]}");
  FingerprintMap map;
  const std::string out = stdout_of([&] { map = load_fingerprint_cache(opened(root())); });
  EXPECT_EQ(out, "已加载 1 个声纹指纹数据\n");
  ASSERT_EQ(map.size(), 1u);
  // Only the key comes from the track; the AcoustID, codes and duration are carried over from the
  // legacy record.
  EXPECT_EQ(map.at("HA"), (FingerprintData{"HA", "a1", {1, 2, 3}, 10.0}));
  auto cache = json::read_text<FingerprintCache>(slurp(file()));
  ASSERT_TRUE(cache.ok()) << cache.error();
  EXPECT_EQ(cache->version, 2u);
  // The rewritten file holds the matched records alone, so legacy records without a track are gone
  // after a migration.
  EXPECT_EQ(cache->fingerprints, std::vector<FingerprintData>{map.at("HA")});
}

// Saves from several threads at once each merge into what the others wrote: no record is lost.
TEST_F(FingerprintCacheFile, ConcurrentSavesLoseNoRecord) {
  make_data_dir();
  constexpr int kThreads = 8;
  constexpr int kSaves = 10;
  // The capture is shared by the whole process, so it is opened once around all threads and closed
  // only after they have been joined.
  stdout_of([&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([this, t] {
        for (int i = 0; i < kSaves; ++i) {
          // Each hash is unique to its thread and round, so a record missing at the end points to
          // a save that overwrote another's work.
          const std::string hash = "t" + std::to_string(t) + "-" + std::to_string(i);
          // Every save also replaces one shared record, whose last writer wins.
          auto n = save_fingerprint_cache(
              opened(root()),
              {FingerprintData{hash, "a", {1, 2}, 1.0}, FingerprintData{"shared", hash, {}, 2.0}});
          EXPECT_TRUE(n.ok()) << n.error();
        }
      });
    }
    for (auto& th : threads) th.join();
  });
  FingerprintMap map;
  stdout_of([&] { map = load_fingerprint_cache(opened(root()), no_cache); });
  // 8 threads with 10 saves each leave 80 records of their own, and the shared one makes 81.
  EXPECT_EQ(map.size(), static_cast<std::size_t>(kThreads * kSaves + 1));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kSaves; ++i) {
      EXPECT_TRUE(map.count("t" + std::to_string(t) + "-" + std::to_string(i))) << t << " " << i;
    }
  }
  EXPECT_TRUE(map.count("shared"));
}

// A save that comes while a load migrates the legacy file waits for the migrated file and merges
// into it, instead of being overwritten by the migration's write-back.
TEST_F(FingerprintCacheFile, SaveDuringMigrationIsKept) {
  put(file(), slurp(kFixtures / "legacy_fingerprints.json"));
  const FingerprintData fresh{"NEW", "n", {7}, 3.0};
  // Lives outside the loader so that it can be joined after the load has returned. Joining it
  // inside the loader would hang, since the save waits for the load and the load waits for the
  // loader.
  std::thread saver;
  std::promise<void> saved;
  std::future<void> save_done = saved.get_future();
  // The library cache is read in the middle of the migration: start the save right then and give
  // it time to finish, which it only can when nothing guards the file.
  auto loader = [&](const LibraryFolder&) -> std::optional<std::vector<CacheTrackFile>> {
    saver = std::thread([&] {
      auto n = save_fingerprint_cache(opened(root()), {fresh});
      EXPECT_TRUE(n.ok()) << n.error();
      saved.set_value();
    });
    // The wait has to be bounded. When the file is guarded the save cannot finish yet, so this
    // runs out after 300 ms and the migration goes on. If it were not guarded, the save would
    // finish here and the write-back would then wipe out its record, which the checks at the end
    // would show.
    save_done.wait_for(std::chrono::milliseconds(300));
    return std::vector<CacheTrackFile>{{"/m/a.flac", "HA"}};
  };
  FingerprintMap map;
  stdout_of([&] {
    map = load_fingerprint_cache(opened(root()), loader);
    // Joined inside the capture, so the line the save prints is caught too, and before the file is
    // read below.
    saver.join();
  });
  // The map shows what the load itself found, so it lacks the new record. The file has both, with
  // the migrated record first because the save was merged into it afterwards.
  EXPECT_EQ(map.size(), 1u);
  auto cache = json::read_text<FingerprintCache>(slurp(file()));
  ASSERT_TRUE(cache.ok()) << cache.error();
  ASSERT_EQ(cache->fingerprints.size(), 2u);
  EXPECT_EQ(cache->fingerprints[0].file_hash, "HA");
  EXPECT_EQ(cache->fingerprints[1], fresh);
}

// A library-sized cache: 3,000 tracks saved in one go, then loaded back whole.
TEST_F(FingerprintCacheFile, ThreeThousandTracksRoundTrip) {
  make_data_dir();
  std::vector<FingerprintData> records(3000);
  for (std::size_t i = 0; i < records.size(); ++i) {
    FingerprintData& d = records[i];
    d.file_hash = "hash-" + std::to_string(i);
    // AcoustIDs repeat after 2900, so the last 100 records share theirs with the first 100.
    // Records are keyed by file hash, so all 3000 must still come back.
    d.acoust_id = "acoust-" + std::to_string(i % 2900);
    // Dividing by 7 mostly gives values without a short decimal form, so the writer has to print
    // enough digits for each double to read back exactly.
    d.duration = 60.0 + static_cast<double>(i) / 7.0;
    // Lengths run from 200 to 249 codes, so the records are not all of one size.
    d.fingerprint.resize(200 + i % 50);
    for (std::size_t k = 0; k < d.fingerprint.size(); ++k) {
      // A fixed formula instead of random numbers gives the same data on every run; the mask keeps
      // the codes within 0 to 32767.
      d.fingerprint[k] = static_cast<std::uint32_t>((i * 2654435761u + k * 40503u) & 0x7fff);
    }
  }
  Result<std::uint64_t> n{0};
  stdout_of([&] { n = save_fingerprint_cache(opened(root()), records); });
  ASSERT_TRUE(n.ok()) << n.error();
  EXPECT_EQ(*n, 3000u);
  FingerprintMap map;
  const std::string out =
      stdout_of([&] { map = load_fingerprint_cache(opened(root()), no_cache); });
  EXPECT_EQ(out, "已加载 3000 个声纹指纹数据\n");
  ASSERT_EQ(map.size(), 3000u);
  // Whole records are compared, with no tolerance on the duration.
  for (const FingerprintData& d : records) EXPECT_EQ(map.at(d.file_hash), d);
}

}  // namespace
}  // namespace vedided::library
