/*
 * Pins the JSON form of the library cache and its index from acoust ids to positions in `tracks`.
 * Caches are built by hand with tracks named "t0", "t1" and so on, so a position in an index can
 * be read straight off an expected id. rebuild_acoust_index derives the index from the track list,
 * reading and writing carry it as it stands, and lookups drop positions past the end of the list
 * without comparing ids. After a change to the tracks the index is therefore current only once it
 * has been rebuilt.
 */
#include "library/library_cache.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vedided::library {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// The id also gives the name, the paths and the hash, so tracks of different ids differ in each of
// these and a failed comparison shows which track it was.
TrackV2 track(std::string id, std::string acoust_id) {
  TrackV2 t;
  t.id = id;
  t.name = id;
  t.rel_path = id;
  t.abs_path = "/m/" + id;
  t.file_hash = "h" + id;
  t.acoust_id = std::move(acoust_id);
  t.source = "scanned";
  t.version = 2;
  return t;
}

// Track i is named "t<i>" and carries acoust_ids[i]: {"x", ""} gives t0 with the id "x" and t1
// with none.
LibraryCacheV2 cache_of(const std::vector<std::string>& acoust_ids) {
  LibraryCacheV2 c;
  c.last_scan = 5;
  for (std::size_t i = 0; i < acoust_ids.size(); ++i) {
    c.tracks.push_back(track("t" + std::to_string(i), acoust_ids[i]));
  }
  return c;
}

// Follows the pointers, so the cache they point into must still be alive and its track list
// unchanged.
std::vector<std::string> ids(const std::vector<const TrackV2*>& tracks) {
  std::vector<std::string> out;
  for (const TrackV2* t : tracks) out.push_back(t->id);
  return out;
}

std::string serialize(const LibraryCacheV2& c) {
  std::string out;
  c.serialize(out);
  return out;
}

TEST(AcoustIndex, RebuildListsEveryNonEmptyIdInAscendingOrder) {
  LibraryCacheV2 c = cache_of({"", "x", "y", "x", "", "y", "y", "x"});
  // An entry from before that must vanish: the rebuild replaces the index and does not merge into
  // it.
  c.acoust_index = AcoustIndex{{"stale", {0}}};
  rebuild_acoust_index(c);
  ASSERT_TRUE(c.acoust_index.has_value());
  // Positions 0 and 4 have an empty id and belong to no key; the six others are split between "x"
  // and "y".
  EXPECT_EQ(*c.acoust_index, (AcoustIndex{{"x", {1, 3, 7}}, {"y", {2, 5, 6}}}));
}

TEST(AcoustIndex, RebuildWithoutIdsWritesAnEmptyObject) {
  LibraryCacheV2 c = cache_of({"", ""});
  rebuild_acoust_index(c);
  // Rebuilt without ids the index is present but empty, which is written as {}; an absent index
  // leaves the key out.
  ASSERT_TRUE(c.acoust_index.has_value());
  EXPECT_TRUE(c.acoust_index->empty());
  EXPECT_THAT(serialize(c), ::testing::EndsWith(R"(],"acoustIndex":{}})"));
}

TEST(CacheWrite, AbsentIndexIsLeftOutAndEmptyTracksStayAnArray) {
  LibraryCacheV2 c;
  c.version = 7;
  // The largest u64, 2^64 - 1, which would lose digits on a way through a double and turn negative
  // as a signed number.
  c.last_scan = 18446744073709551615ull;
  EXPECT_EQ(serialize(c), R"({"version":7,"lastScan":18446744073709551615,"tracks":[]})");
  // Positions are written in the order given, 2 before 0, and are not checked against the track
  // list, which is empty here.
  c.acoust_index = AcoustIndex{{"a", {2, 0}}};
  EXPECT_EQ(
      serialize(c),
      R"({"version":7,"lastScan":18446744073709551615,"tracks":[],"acoustIndex":{"a":[2,0]}})");
}

TEST(CacheRead, IndexAsReadIsKeptUnchecked) {
  // Both 9 and 3 lie past the end of an empty list and 3 is repeated, yet all three numbers are
  // kept. The members come in another order than the writer's, with an unknown one among them.
  Result<LibraryCacheV2> c = LibraryCacheV2::deserialize(
      R"({"tracks":[],"acoustIndex":{"a":[9,3,3]},"lastScan":0,"version":2,"other":null})");
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(*c->acoust_index, (AcoustIndex{{"a", {9, 3, 3}}}));

  // A null index reads as absent, so writing the cache back leaves the key out instead of
  // repeating the null.
  Result<LibraryCacheV2> null_index =
      LibraryCacheV2::deserialize(R"({"version":2,"lastScan":0,"tracks":[],"acoustIndex":null})");
  ASSERT_TRUE(null_index.ok()) << null_index.error();
  EXPECT_FALSE(null_index->acoust_index.has_value());
  EXPECT_EQ(serialize(*null_index), R"({"version":2,"lastScan":0,"tracks":[]})");
}

TEST(CacheRead, Failures) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"tracks":[]})", "missing field `version`"},
      {R"({"version":2,"tracks":[]})", "missing field `lastScan`"},
      {R"({"version":2,"lastScan":1})", "missing field `tracks`"},
      {R"({"version":2,"version":2})", "duplicate field `version`"},
      {R"({"version":2,"lastScan":-1,"tracks":[]})", "invalid value: integer `-1`, expected u64"},
      {R"({"version":2,"lastScan":0,"tracks":[],"acoustIndex":{"a":[-1]}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"version":2,"lastScan":0,"tracks":[],"acoustIndex":{"a":[1.5]}})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"version":2,"lastScan":0,"tracks":[{"id":"only"}]})", "missing field `name`"},
      {R"({"version":2,"lastScan":0,"tracks":[]} x)", "trailing characters"},
      {R"("cache")", "invalid type: string \"cache\", expected struct LibraryCacheV2"},
      {R"([2,0,[]])", "invalid length 3, expected struct LibraryCacheV2 with 4 elements"},
  };
  // Missing fields are named in the order version, lastScan, tracks: the first case lacks two and
  // reports `version`. A repeated key or a bad value is met while reading, so it is reported ahead
  // of fields that are missing as well.
  for (const Case& c : cases) {
    Result<LibraryCacheV2> r = LibraryCacheV2::deserialize(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_THAT(r.error(), StartsWith(c.error)) << c.text;
  }
}

TEST(CacheRead, OneBadTrackFailsTheWholeCache) {
  const std::string good =
      R"({"id":"i","name":"n","relPath":"r","absPath":"a","size":1,)"
      R"("lastModified":2,"fileHash":"h","acoustId":"","source":"s","version":2})";
  Result<LibraryCacheV2> ok = LibraryCacheV2::deserialize(
      R"({"version":2,"lastScan":0,"tracks":[)" + good + "," + good + "]}");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->tracks.size(), 2u);
  // The second track also lacks most of its required keys, but the number in `year` is met first
  // and decides the error. The good track before it is not handed back.
  Result<LibraryCacheV2> bad = LibraryCacheV2::deserialize(
      R"({"version":2,"lastScan":0,"tracks":[)" + good + R"(,{"id":"i","year":1999}]})");
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.error(), StartsWith("invalid type: integer `1999`, expected a string"));
}

TEST(CacheRead, ArrayFormOfFourValues) {
  // The order is version, lastScan, tracks, acoustIndex. All four values are needed here, although
  // the object form may leave the index out.
  Result<LibraryCacheV2> c = LibraryCacheV2::deserialize(R"([3,4,[],{"a":[0]}])");
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->version, 3);
  EXPECT_EQ(c->last_scan, 4u);
  EXPECT_EQ(*c->acoust_index, (AcoustIndex{{"a", {0}}}));
}

// Lookups through an index given by hand, stale entries included.
struct LookupCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // be unique in the table.
  const char* label;
  std::size_t track_count;
  AcoustIndex index;
  const char* query;
  std::vector<std::string> found;                // tracks_for_acoust_id(query)
  std::vector<std::vector<std::string>> groups;  // acoust_id_groups
};

class IndexLookups : public ::testing::TestWithParam<LookupCase> {};

TEST_P(IndexLookups, ResolvePositionsAndSkipStaleOnes) {
  const LookupCase& c = GetParam();
  // Every track carries "other", which no index in the table uses as a key, so a track can be
  // found only through the index and not by its own id.
  LibraryCacheV2 cache = cache_of(std::vector<std::string>(c.track_count, "other"));
  cache.acoust_index = c.index;
  EXPECT_EQ(ids(tracks_for_acoust_id(cache, c.query)), c.found);
  std::vector<std::vector<std::string>> groups;
  for (const auto& g : acoust_id_groups(cache)) groups.push_back(ids(g));
  EXPECT_EQ(groups, c.groups);
}

// A group needs two positions that resolve, not two different tracks: {2, 9} over five tracks
// leaves t2 alone and gives no group, while {4, 4} groups t4 with itself. Keys are compared with
// their case.
INSTANTIATE_TEST_SUITE_P(
    Cases, IndexLookups,
    ::testing::Values(
        LookupCase{"shared_id", 8, {{"k", {3, 7}}}, "k", {"t3", "t7"}, {{"t3", "t7"}}},
        LookupCase{"position_beyond_list", 5, {{"k", {2, 9}}}, "k", {"t2"}, {}},
        LookupCase{"all_positions_stale", 2, {{"k", {5, 6}}}, "k", {}, {}},
        LookupCase{"single_position", 5, {{"k", {1}}}, "k", {"t1"}, {}},
        LookupCase{"repeated_position", 5, {{"k", {4, 4}}}, "k", {"t4", "t4"}, {{"t4", "t4"}}},
        LookupCase{"case_differs", 5, {{"abc", {0, 1}}}, "ABC", {}, {{"t0", "t1"}}},
        LookupCase{"no_entry", 5, {}, "k", {}, {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(IndexLookupsNoIndex, GiveNothing) {
  LibraryCacheV2 c = cache_of({"x", "x"});
  // Both tracks carry "x", but a lookup does not fall back to scanning the list when there is no
  // index.
  EXPECT_TRUE(tracks_for_acoust_id(c, "x").empty());
  EXPECT_TRUE(acoust_id_groups(c).empty());
  rebuild_acoust_index(c);
  EXPECT_THAT(ids(tracks_for_acoust_id(c, "x")), ElementsAre("t0", "t1"));
}

TEST(IndexLookups, StalePositionStillYieldsTheTrackThere) {
  LibraryCacheV2 c = cache_of({"x", "y"});
  c.acoust_index = AcoustIndex{{"x", {0, 1}}};  // t1 now carries another id
  EXPECT_THAT(ids(tracks_for_acoust_id(c, "x")), ElementsAre("t0", "t1"));
  // The group still has two members, though only t0 carries "x" by now.
  ASSERT_EQ(acoust_id_groups(c).size(), 1u);
}

TEST(IndexLookups, CollectReturnsReferencesIntoTheList) {
  LibraryCacheV2 c = cache_of({"x", "y", "z"});
  // Position 3 is one past the end of three tracks and is dropped. The rest keep the order of the
  // positions, not that of the list. The results point into c.tracks, so they dangle once that
  // vector reallocates.
  std::vector<const TrackV2*> got = collect_index_tracks({2, 0, 3}, c.tracks);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], &c.tracks[2]);
  EXPECT_EQ(got[1], &c.tracks[0]);
}

}  // namespace
}  // namespace vedided::library
