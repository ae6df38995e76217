// The two parallel stages on their own: event numbering, record rebuilding and the checkpoint
// clock, with a fake fingerprint and a clock the test moves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/digest.h"
#include "library/cache_store.h"
#include "scan/acoustid_stage.h"
#include "scan/hash_tags_stage.h"
#include "scan/quick_hash.h"
#include "scan_fixture.h"

namespace vedided::scan {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::StartsWith;
namespace stdfs = std::filesystem;

// A cached record that has no acoustic id yet. Its values are chosen to show what a stage does
// with them: "old", "migrated", version 1 and bitrate 320 must be replaced or dropped, while the
// title, the country and the lyric flag must survive.
library::TrackV2 record_without_id(const std::string& rel) {
  library::TrackV2 t;
  t.id = "old";
  t.name = rel;
  t.rel_path = rel;
  t.abs_path = "/lib/" + rel;
  t.size = 10;
  t.last_modified = 20;
  t.file_hash = "hash-" + rel;
  t.bitrate = 320;
  t.title = "Title";
  t.country = "JP";
  t.source = "migrated";
  t.version = 1;
  t.system_modified_at = 99;
  t.has_lyric = true;
  return t;
}

struct CheckpointCase {
  int jobs;
  int step_ms;  // time each fingerprint takes on the fake clock
  bool fail;
  // Expected number of cache writes during the whole stage. Nine seconds give one, since the
  // second is due only at 10 s; 5 x 999 ms stops at 4995 ms and gives none. One 30 s fingerprint
  // gives a single write, so missed intervals are not made up for.
  std::uint64_t checkpoints;
};

class CheckpointTiming : public ::testing::TestWithParam<CheckpointCase> {};

// Time passes only inside the fake fingerprint, so the number of checkpoints follows from the job
// count and the step alone, however slow the machine is.
TEST_P(CheckpointTiming, AtMostOneCheckpointPerFiveSeconds) {
  const CheckpointCase c = GetParam();
  test_support::TempDir dir;
  SharedTrackMap map;
  std::vector<AcoustIdJob> jobs;
  for (int i = 0; i < c.jobs; ++i) {
    const std::string rel = "f" + std::to_string(i) + ".mp3";
    // Each job needs its record in the map, because the stage stores nothing for a path that has
    // none.
    map.tracks[rel] = record_without_id(rel);
    jobs.push_back({"/lib/" + rel, rel, "hash-" + rel});
  }
  testing::FakeClock clock;
  FingerprintFn fingerprint = [&](const stdfs::path&) -> Result<acoustid::AcoustIdResult> {
    // The clock moves before the failure is returned, so failed files use up time too: the failing
    // case passes 10 s and still must not write.
    clock.advance(std::chrono::milliseconds(c.step_ms));
    if (c.fail) return Error{"audio too short"};
    return acoustid::AcoustIdResult{std::string(64, 'a'), {1, 2}, 3.0};
  };
  AcoustIdStage stage(map, 0, c.jobs, nullptr,
                      library::LibraryFolder::open(dir.path(), fs::system_env()), clock,
                      fingerprint);
  // A single worker keeps the fingerprints in sequence. With more, several clock steps could fall
  // between two checkpoint checks and the count would vary from run to run.
  WorkerPool pool(1);
  run_acoustid_stage(pool, jobs, stage);
  EXPECT_EQ(stage.checkpoints.load(), c.checkpoints);
  // The cache file appears only through a checkpoint; the stage makes no closing write of its own.
  // Four fingerprints of 1200 ms end at 4800 ms and leave no file.
  EXPECT_EQ(stdfs::exists(library::library_cache_path(dir.path())), c.checkpoints > 0);
  EXPECT_EQ(stage.failures.size(), c.fail ? jobs.size() : 0u);
}

// A stage of 12 one-second fingerprints writes at 5 s and 10 s; failures never write.
INSTANTIATE_TEST_SUITE_P(
    Scan, CheckpointTiming,
    ::testing::Values(CheckpointCase{12, 1000, false, 2}, CheckpointCase{9, 1000, false, 1},
                      CheckpointCase{4, 1200, false, 0}, CheckpointCase{5, 999, false, 0},
                      CheckpointCase{1, 30000, false, 1}, CheckpointCase{12, 1000, true, 0}));

TEST(AcoustIdStage, RebuildsRecordsAndNumbersEventsAfterTheDoneOnes) {
  test_support::TempDir dir;
  SharedTrackMap map;
  std::vector<AcoustIdJob> jobs;
  for (const char* rel : {"a.mp3", "b.mp3", "c.mp3", "gone.mp3"}) {
    // gone.mp3 has a job but no record, as if it had left the map before its turn. It still takes
    // an event number, so four events are expected.
    if (std::string(rel) != "gone.mp3") map.tracks[rel] = record_without_id(rel);
    jobs.push_back({std::string("/lib/") + rel, rel, std::string("hash-") + rel});
  }
  testing::FakeClock clock;
  FingerprintFn fingerprint = [](const stdfs::path& p) -> Result<acoustid::AcoustIdResult> {
    if (p.filename() == "c.mp3") return Error{"no audio data decoded"};
    return acoustid::AcoustIdResult{std::string(64, 'b'), {7, 8, 9}, 12.5};
  };
  test_support::RecordingEventSink sink;
  // N = 10 walked files, 4 of them without an acoustic id: events run from 7 to 10 of 10.
  AcoustIdStage stage(map, 6, 10, &sink, library::LibraryFolder::open(dir.path(), fs::system_env()),
                      clock, fingerprint);
  // With two workers the file that gets a given number is not fixed, so the checks below compare
  // each message with its own event's number and path.
  WorkerPool pool(2);
  run_acoustid_stage(pool, jobs, stage);

  std::vector<std::uint64_t> currents;
  for (const auto& e : sink.events()) {
    EXPECT_EQ(e.payload["phase"], "acoustid");
    EXPECT_EQ(e.payload["total"], 10);
    // Nothing advances the clock in this test, so each timestamp is the wall clock's base value.
    EXPECT_EQ(e.payload["timestamp"], testing::FakeClock::kWallBase);
    const std::uint64_t current = e.payload["current"];
    currents.push_back(current);
    const bool failed = e.payload["path"] == "/lib/c.mp3";
    EXPECT_EQ(e.payload["message"],
              "计算声纹 " + std::to_string(current) + "/10" + (failed ? " (失败)" : ""));
  }
  // The order of arrival is checked, not just the set of numbers: taking a number and sending its
  // event must not be interleaved with another worker's.
  EXPECT_THAT(currents, ElementsAre(7, 8, 9, 10));
  EXPECT_THAT(stage.failures, ElementsAre(Pair("/lib/c.mp3", "acoustid: no audio data decoded")));
  EXPECT_EQ(map.tracks.count("gone.mp3"), 0u);  // nothing is stored for a missing record

  const library::TrackV2& a = map.tracks["a.mp3"];
  EXPECT_EQ(a.id, md5_hex("a.mp3"));
  EXPECT_EQ(a.acoust_id, std::string(64, 'b'));
  EXPECT_EQ(a.fingerprint, (std::vector<std::uint32_t>{7, 8, 9}));
  EXPECT_EQ(a.duration, 12.5);
  // The old 320 is cleared rather than carried over, unlike the descriptive fields checked below.
  EXPECT_EQ(a.bitrate, std::nullopt);
  EXPECT_EQ(a.source, "scanned");
  EXPECT_EQ(a.version, 2);
  EXPECT_EQ(a.title, "Title");
  EXPECT_EQ(a.country, "JP");
  EXPECT_EQ(a.system_modified_at, 99u);
  EXPECT_TRUE(a.has_lyric);
  EXPECT_EQ(map.tracks["c.mp3"].acoust_id, "");
}

// Three jobs cover the three outcomes: one.mp3 is already in the map and counts as modified,
// two.ogg is new and borrows from a lender with the same content, and missing.mp3 fails.
TEST(HashTagsStage, EventsInSendingOrderAndLending) {
  test_support::TempDir dir;
  const stdfs::path one = dir.path() / "one.mp3";
  const stdfs::path two = dir.path() / "two.ogg";
  testing::copy_fixture("tags/tagged.mp3", one);
  testing::copy_fixture("tags/tagged.ogg", two);
  // Lenders are found by content hash, so the key is computed from the copied file itself; a
  // made-up key would never match what the stage computes.
  const std::string two_hash = *quick_file_hash(two);

  SharedTrackMap map;
  library::TrackV2 cached = record_without_id("one.mp3");  // cached, content changed since
  cached.artist_type = "solo";
  map.tracks["one.mp3"] = cached;
  LenderIndex lenders;
  // The lent values are the acoustic id, a duration of 1.0 and a bitrate of 128, which the record
  // for two.ogg must show at the end.
  lenders[two_hash] = {std::string(64, 'c'), std::nullopt, 1.0, 128, std::nullopt};

  // The two numbers are the modification time and the size. They are invented, so finding 1000 and
  // 5 in the record proves that it takes them from the job and not from the file on disk.
  std::vector<FingerprintJob> jobs = {{one, "one.mp3", 1000, 5},
                                      {two, "two.ogg", 2000, 6},
                                      {dir.path() / "missing.mp3", "missing.mp3", 3000, 7}};
  test_support::RecordingEventSink sink;
  HashTagsStage stage(map, lenders, jobs.size(), &sink);
  WorkerPool pool(2);
  run_hash_tags_stage(pool, jobs, stage);

  std::vector<std::uint64_t> currents;
  for (const auto& e : sink.events()) {
    EXPECT_FALSE(e.payload.contains("timestamp"));
    EXPECT_EQ(e.payload["total"], 3);
    const std::uint64_t i = e.payload["current"];
    currents.push_back(i);
    const std::string path = e.payload["path"];
    const std::string prefix = "计算指纹 " + std::to_string(i) + "/3";
    if (path == (dir.path() / "missing.mp3").string()) {
      EXPECT_EQ(e.payload["message"], prefix + " (失败)");
    } else {
      EXPECT_EQ(e.payload["message"], prefix + ": " + stdfs::path(path).filename().string());
    }
  }
  // The missing file is numbered like the others, so progress reaches 3 of 3 even when a file
  // fails.
  EXPECT_THAT(currents, ElementsAre(1, 2, 3));
  ASSERT_EQ(stage.failures.size(), 1u);
  EXPECT_THAT(stage.failures[0].second, StartsWith("fingerprint: open failed: "));
  // The failed file counts as neither added nor modified.
  EXPECT_EQ(stage.added.load(), 1u);
  EXPECT_EQ(stage.modified.load(), 1u);

  const library::TrackV2& changed = map.tracks["one.mp3"];
  EXPECT_EQ(changed.country, "JP");
  EXPECT_EQ(changed.artist_type, "solo");
  // The new content has no lender, so the acoustic id stays empty and the old bitrate of 320 is
  // dropped, while the country and artist type set on the cached record are kept.
  EXPECT_EQ(changed.acoust_id, "");
  EXPECT_EQ(changed.bitrate, std::nullopt);
  // The cached 99 gives way to the job's modification time.
  EXPECT_EQ(changed.system_modified_at, 1000u);
  EXPECT_EQ(changed.format, "mp3");
  EXPECT_EQ(changed.last_modified, 1000u);
  EXPECT_EQ(changed.size, 5u);

  const library::TrackV2& lent = map.tracks["two.ogg"];
  EXPECT_EQ(lent.acoust_id, std::string(64, 'c'));
  EXPECT_EQ(lent.bitrate, 128u);
  EXPECT_EQ(lent.duration, 1.0);
  EXPECT_EQ(lent.system_modified_at, 2000u);  // the lender has none
  EXPECT_EQ(lent.country, std::nullopt);
}

}  // namespace
}  // namespace vedided::scan
