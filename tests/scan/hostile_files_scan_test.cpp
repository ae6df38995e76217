// Whole scans, with the real tag reader and fingerprint, of a library that holds files shaped to
// crash or stall a reader beside ordinary ones: the scan replies, every file has its record (a
// hostile one with absent tag fields and a failure pair naming the bound it passes, for the tags
// and the fingerprint alike), the ordinary files and the same shapes at the depth of real files
// read as before, and no file is changed. A read that fails while the tags are read leaves no
// record: the next scan reads the file again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "common/fs_env.h"
#include "scan/scan_driver.h"
#include "scan_fixture.h"
#include "tags/tagged_file.h"
#include "test_support/fault_injection_env.h"
#include "test_support/files.h"
#include "test_support/hostile_files.h"

namespace vedided::scan {
namespace {

namespace hostile = test_support::hostile;
namespace stdfs = std::filesystem;
using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::Pair;
using ::testing::StartsWith;

std::string fixture_bytes(const char* name) {
  return test_support::slurp(testing::fixture(std::string("tags/") + name));
}

const library::TrackV2* track_of(const ScanOutcome& outcome, const std::string& rel) {
  for (const library::TrackV2& t : outcome.tracks) {
    if (t.rel_path == rel) return &t;
  }
  return nullptr;
}

TEST(HostileFilesScan, EveryFileHasItsRecordAndTheScanGoesOn) {
  test_support::TempDir dir;
  const stdfs::path root = dir.path() / "Music";
  testing::copy_fixture("tags/tagged.mp3", root / "ordinary.mp3");
  testing::copy_fixture("tags/tagged.flac", root / "ordinary.flac");
  std::map<std::string, std::string> written;  // relPath -> bytes
  std::vector<hostile::Shape> shapes = hostile::hostile_shapes();
  const std::vector<hostile::Shape> deep = hostile::deep_ordinary_shapes();
  shapes.insert(shapes.end(), deep.begin(), deep.end());
  for (const hostile::Shape& shape : shapes) {
    const std::string rel = std::string("shapes/") + shape.file_name;
    written[rel] = shape.make(fixture_bytes);
    test_support::put(root / rel, written[rel]);
  }
  ScanEnv env;
  env.threads = 4;
  const Result<ScanOutcome> outcome = scan_library_v2(root.string(), nullptr, nullptr, env);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(outcome->total_found, shapes.size() + 2);

  for (const char* rel : {"ordinary.mp3", "ordinary.flac"}) {
    const library::TrackV2* t = track_of(*outcome, rel);
    ASSERT_NE(t, nullptr) << rel;
    EXPECT_TRUE(t->title.has_value()) << rel;
    EXPECT_FALSE(t->acoust_id.empty()) << rel;
  }
  for (const hostile::Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const std::string rel = std::string("shapes/") + shape.file_name;
    const library::TrackV2* t = track_of(*outcome, rel);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(test_support::file_holds(root / rel, written[rel])) << "the scan changed the file";
    const std::string abs = t->abs_path;
    if (shape.refusal.empty()) {
      EXPECT_EQ(t->title, std::string(shape.title));
      continue;
    }
    EXPECT_EQ(t->title, std::nullopt);
    EXPECT_EQ(t->artist, std::nullopt);
    EXPECT_EQ(t->album, std::nullopt);
    if (!tags::beyond_reader_bounds(shape.refusal)) continue;
    // The user is told which file and why: for its tags, and for its fingerprint, which the
    // decoder is not asked to compute.
    EXPECT_THAT(outcome->failed,
                Contains(Pair(abs, StartsWith("tags: " + std::string(shape.refusal)))));
    EXPECT_THAT(outcome->failed, Contains(Pair(abs, StartsWith("acoustid: probe format failed: " +
                                                               std::string(shape.refusal)))));
    EXPECT_TRUE(t->acoust_id.empty());
  }
}

// The tags of a file read through an environment whose reads fail: no record, a failure pair,
// and a cached record of an earlier content kept as it was; the next scan reads the file.
TEST(HostileFilesScan, AReadErrorLeavesTheFileToBeReadAgain) {
  test_support::TempDir dir;
  const stdfs::path root = dir.path() / "Music";
  testing::copy_fixture("tags/tagged.mp3", root / "a.mp3");
  ScanEnv env;
  env.threads = 2;
  const Result<ScanOutcome> first = scan_library_v2(root.string(), nullptr, nullptr, env);
  ASSERT_TRUE(first.ok()) << first.error();
  const library::TrackV2* cached = track_of(*first, "a.mp3");
  ASSERT_NE(cached, nullptr);
  ASSERT_TRUE(cached->title.has_value());
  const library::TrackV2 before = *cached;

  struct Row {
    const char* name;
    const char* fixture;  // the file's content in the scan whose read fails
  };
  const Row rows[] = {{"a file the cache holds, changed", "tags/gbk.mp3"},
                      {"a file new to the library", "tags/tagged.flac"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string rel = std::string(row.fixture).ends_with(".flac") ? "b.flac" : "a.mp3";
    testing::copy_fixture(row.fixture, root / rel);
    fs::FaultInjectionEnv failing(fs::system_env());
    failing.fail_nth(fs::FsCall::kRead, 1, EIO);
    env.files = &failing;
    const Result<ScanOutcome> failed = scan_library_v2(root.string(), nullptr, nullptr, env);
    ASSERT_TRUE(failed.ok()) << failed.error();
    EXPECT_THAT(failed->failed,
                Contains(Pair(EndsWith("/" + rel), "tags: " + std::string(std::strerror(EIO)))));
    const library::TrackV2* kept = track_of(*failed, rel);
    if (rel == "a.mp3") {
      ASSERT_NE(kept, nullptr);
      EXPECT_EQ(kept->file_hash, before.file_hash);
      EXPECT_EQ(kept->title, before.title);
    } else {
      EXPECT_EQ(kept, nullptr);
    }

    env.files = nullptr;
    const Result<ScanOutcome> again = scan_library_v2(root.string(), nullptr, nullptr, env);
    ASSERT_TRUE(again.ok()) << again.error();
    const library::TrackV2* read = track_of(*again, rel);
    ASSERT_NE(read, nullptr);
    if (rel == "a.mp3") EXPECT_NE(read->file_hash, before.file_hash);
    EXPECT_TRUE(read->title.has_value());
    EXPECT_TRUE(again->failed.empty());
  }
}

}  // namespace
}  // namespace vedided::scan
