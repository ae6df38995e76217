// The scan's cache text against the library's own writer and its reuse for another lastScan; the
// reply's tracks against the text of their JSON values.
#include <gtest/gtest.h>

#include <limits>

#include "common/json/json.h"
#include "library/library_cache.h"
#include "scan/cache_text.h"
#include "scan/scan_command.h"

namespace vedided::scan {
namespace {

// Which optional fields are set depends on i modulo 2, 3, 4 and 5, so the pattern repeats every 60
// records: record 0 has the hash id, duration, title and lyric flag, record 1 has none of them.
// The quotes in the name and the newline in the title force the writers to escape.
library::TrackV2 record(std::size_t i) {
  library::TrackV2 t;
  t.id = "id" + std::to_string(i);
  t.name = "song \"" + std::to_string(i) + "\".mp3";
  // Adding 100000 gives the numbers the same width, so the order of the paths as text is also
  // their order by number.
  t.rel_path = "folder/" + std::to_string(100000 + i) + ".mp3";
  t.abs_path = "/lib/" + t.rel_path;
  t.size = i * 1000;
  t.last_modified = 1700000000000 + i;
  t.file_hash = std::string(64, 'a');
  if (i % 3 == 0) t.acoust_id = "acoust" + std::to_string(i);
  if (i % 2 == 0) t.duration = 180.5 + static_cast<double>(i);
  t.title = i % 5 == 0 ? std::optional<std::string>("标题\n" + std::to_string(i)) : std::nullopt;
  t.source = "scanned";
  t.version = 2;
  t.has_lyric = i % 4 == 0;
  return t;
}

TrackMap map_of(std::size_t n) {
  TrackMap tracks;
  for (std::size_t i = 0; i < n; ++i) {
    library::TrackV2 t = record(i);
    // The key needs its own copy, because the record it comes from is moved into the map by the
    // same call.
    std::string key = t.rel_path;
    tracks.emplace(std::move(key), std::move(t));
  }
  return tracks;
}

// The reference text. Tracks are added in the map's iteration order, so the text under test must
// follow that order too for the bytes to match.
std::string library_text(const TrackMap& tracks, std::uint64_t last_scan) {
  library::LibraryCacheV2 cache;
  cache.last_scan = last_scan;
  for (const auto& [key, t] : tracks) cache.tracks.push_back(t);
  std::string out;
  cache.serialize(out);
  return out;
}

struct TextCase {
  std::size_t records;
  std::uint64_t last_scan;
};

class CacheTextBytes : public ::testing::TestWithParam<TextCase> {};

TEST_P(CacheTextBytes, SameAsTheLibraryWriterWithAndWithoutPool) {
  const TextCase c = GetParam();
  const TrackMap tracks = map_of(c.records);
  const std::string expected = library_text(tracks, c.last_scan);
  WorkerPool pool(4);
  // The null pointer is the run without a pool. The cast is needed because a braced list mixing
  // nullptr and &pool has no single element type to deduce.
  for (WorkerPool* p : {static_cast<WorkerPool*>(nullptr), &pool}) {
    CacheText text = CacheText::of_tracks(tracks, c.last_scan, p);
    EXPECT_EQ(text.bytes(), expected);
    EXPECT_EQ(text.track_count(), c.records);
  }
  // The same records as a plain list, in the map's order and with the pool argument left out, must
  // give the same bytes.
  std::vector<library::TrackV2> list;
  for (const auto& [key, t] : tracks) list.push_back(t);
  EXPECT_EQ(CacheText::of_tracks(list, c.last_scan).bytes(), expected);
}

// Runs of records on the pool: none, less than two runs, several runs and a partial last one.
INSTANTIATE_TEST_SUITE_P(Scan, CacheTextBytes,
                         ::testing::Values(TextCase{0, 0}, TextCase{1, 1700000000000},
                                           TextCase{700, 7}, TextCase{2600, 1700000000123}));

TEST(CacheText, AnotherLastScanKeepsTheTracks) {
  const TrackMap tracks = map_of(1500);
  WorkerPool pool(3);
  CacheText text = CacheText::of_tracks(tracks, 1700000000000, &pool);
  // The values go from 13 digits to 1, 2, 20 and back to 13, so the number's text both shrinks and
  // grows between calls. They are set one after another on the same object, which shows that no
  // earlier value leaves traces behind.
  for (std::uint64_t last_scan :
       {std::uint64_t{1700000000999}, std::uint64_t{0}, std::uint64_t{42},
        std::numeric_limits<std::uint64_t>::max(), std::uint64_t{1700000001000}}) {
    text.set_last_scan(last_scan);
    EXPECT_EQ(text.bytes(), library_text(tracks, last_scan)) << last_scan;
  }
}

// The reply embeds each track's JSON value: the same text as writing the values, with and without
// a pool, for none, few and several runs of records.
TEST(ReplyTracks, ValueFormOfEveryRecord) {
  WorkerPool pool(3);
  for (std::size_t n : {0u, 1u, 700u, 2600u}) {
    std::vector<library::TrackV2> tracks;
    // Expected text comes from the ordinary JSON library, one value per record in list order.
    nlohmann::json values = nlohmann::json::array();
    for (std::size_t i = 0; i < n; ++i) {
      tracks.push_back(record(i));
      values.push_back(tracks.back().to_value());
    }
    const std::string expected = json::write_text(values);
    for (WorkerPool* p : {static_cast<WorkerPool*>(nullptr), &pool}) {
      // The call must append: the text already in the string has to survive in front of the array.
      std::string out = "{\"tracks\":";
      append_value_form_array(out, tracks, p);
      EXPECT_EQ(out, "{\"tracks\":" + expected) << n;
    }
  }
}

// The counts are copied from the outcome rather than worked out from its lists: totalFound is 3
// although there are two tracks and two failures.
TEST(ReplyTracks, ScanResultKeysAndTracksInByteOrder) {
  ScanOutcome outcome;
  outcome.tracks = {record(0), record(1)};
  outcome.failed = {{"/lib/a \"b\".mp3", "open failed"},
                    {"/lib/Denied", "权限不足：无法访问该目录"}};
  outcome.total_found = 3;
  outcome.added = 3;
  outcome.modified = 2;
  outcome.removed = 1;
  // A plain nlohmann::json object sorts its keys, so the order of the assignments below does not
  // matter and the expected text has its keys in byte order.
  nlohmann::json value = nlohmann::json::object();
  value["tracks"] =
      nlohmann::json::array({outcome.tracks[0].to_value(), outcome.tracks[1].to_value()});
  value["rootName"] = "Music";
  value["totalFound"] = 3;
  value["added"] = 3;
  value["modified"] = 2;
  value["removed"] = 1;
  // A failure is written as a two-element array of path and reason, not as an object.
  value["failed"] =
      nlohmann::json::array({nlohmann::json::array({"/lib/a \"b\".mp3", "open failed"}),
                             nlohmann::json::array({"/lib/Denied", "权限不足：无法访问该目录"})});
  const std::string reply = scan_result_json(outcome, "Music");
  EXPECT_EQ(reply, json::write_text(value));
  // Both searches must land on the same spot, so absPath is the first key of the first track.
  EXPECT_EQ(reply.find("\"tracks\":[{\"absPath\":"), reply.find("\"tracks\""));
}

}  // namespace
}  // namespace vedided::scan
