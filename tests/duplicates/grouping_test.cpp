/*
 * Checks duplicate grouping in two ways. Random libraries are grouped by the indexed code and by a
 * plain reference, and the results must agree as records, as positions and as reply text, for
 * several thread settings. Small hand-made libraries then pin single rules: which pass decides,
 * what an ignored group does to its members, and where the similarity limit lies. The last tests
 * call the fingerprint pass and the cache attachment directly. Groups first come as positions into
 * the track list, so that list must stay unchanged until the records are taken or the reply is
 * written.
 */
#include "duplicates/grouping.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "common/json/json.h"
#include "duplicates/duplicate_reply.h"
#include "duplicates/fingerprint_pass.h"
#include "duplicates/group_records.h"
#include "duplicates/random_library.h"
#include "duplicates/reference_grouping.h"

namespace vedided::duplicates {
namespace {

using testing::LibrarySpec;
using testing::random_library;
using testing::reference_grouping;

// The hash and acoustic id default to empty and the other fields stay unset, so a test fills in
// just what its pass should match on. Tracks with empty hashes do not pair by hash.
TrackV2 track(std::string path, std::string hash = "", std::string acoust = "") {
  TrackV2 t;
  t.abs_path = std::move(path);
  t.file_hash = std::move(hash);
  t.acoust_id = std::move(acoust);
  return t;
}

std::vector<std::string> paths(const DuplicateGroup& g) {
  std::vector<std::string> out;
  for (const TrackV2& t : g.tracks) out.push_back(t.abs_path);
  return out;
}

// Members are positions, so `tracks` must be the same list, in the same order, that was grouped.
std::vector<TrackV2> placed_records(const std::vector<TrackV2>& tracks, const PlacedGroup& g) {
  std::vector<TrackV2> out;
  for (std::uint32_t m : g.members) out.push_back(tracks[m]);
  return out;
}

struct DifferentialCase {
  const char* name;
  LibrarySpec spec;
  unsigned threads;
};

// GoogleTest finds this overload by argument lookup and prints the case name in failures in place
// of the struct's raw bytes.
void PrintTo(const DifferentialCase& c, std::ostream* os) { *os << c.name; }

class Differential : public ::testing::TestWithParam<DifferentialCase> {};

// The indexed grouping gives exactly the plain grouping's groups, field for field.
TEST_P(Differential, IndexedGroupingMatchesThePlainOne) {
  const DifferentialCase& c = GetParam();
  std::vector<TrackV2> tracks = random_library(c.spec);
  // Ignore a few groups the plain grouping forms, so that dropped groups are covered too.
  IgnoredGroupIds ignored;
  // A first run with nothing ignored supplies real group ids. Steps of 5 and 7 pick groups 0, 5,
  // 10 and 0, 7, 14, so most groups survive for the comparison.
  const DuplicateCheckResult all = reference_grouping(tracks, {});
  for (std::size_t g = 0; g < all.possible_groups.size(); g += 5) {
    ignored.insert(all.possible_groups[g].group_id);
  }
  for (std::size_t g = 0; g < all.certain_groups.size(); g += 7) {
    ignored.insert(all.certain_groups[g].group_id);
  }
  // The reference runs again with the ignored ids instead of having groups struck from `all`, so
  // the rule for members of ignored groups is part of what is compared.
  const DuplicateCheckResult expected = reference_grouping(tracks, ignored);
  // Copying the members, and moving them out of a list the caller is done with.
  std::vector<TrackV2> consumed = tracks;
  // Grouping must finish before the list is moved from, because the positions refer to it. After
  // the move below, `consumed` is not read again.
  PlacedGroups placed_in_consumed = group_duplicate_tracks(consumed, ignored, {c.threads});
  const DuplicateCheckResult moved =
      take_group_records(std::move(consumed), std::move(placed_in_consumed));
  for (const DuplicateCheckResult& actual :
       {testing::grouped_records(tracks, ignored, {c.threads}), moved}) {
    // Sizes are asserted first, since the loops index `actual` by the expected count.
    ASSERT_EQ(actual.certain_groups.size(), expected.certain_groups.size());
    ASSERT_EQ(actual.possible_groups.size(), expected.possible_groups.size());
    for (std::size_t g = 0; g < expected.certain_groups.size(); ++g) {
      ASSERT_EQ(actual.certain_groups[g], expected.certain_groups[g]) << "certain group " << g;
    }
    for (std::size_t g = 0; g < expected.possible_groups.size(); ++g) {
      ASSERT_EQ(actual.possible_groups[g], expected.possible_groups[g]) << "possible group " << g;
    }
  }
  // The groups as positions name the same members, and the reply written from them is the
  // records' own text.
  const PlacedGroups placed = group_duplicate_tracks(tracks, ignored, {c.threads});
  ASSERT_EQ(placed.certain_groups.size(), expected.certain_groups.size());
  ASSERT_EQ(placed.possible_groups.size(), expected.possible_groups.size());
  for (std::size_t g = 0; g < expected.certain_groups.size(); ++g) {
    ASSERT_EQ(placed_records(tracks, placed.certain_groups[g]), expected.certain_groups[g].tracks);
  }
  for (std::size_t g = 0; g < expected.possible_groups.size(); ++g) {
    ASSERT_EQ(placed_records(tracks, placed.possible_groups[g]),
              expected.possible_groups[g].tracks);
  }
  const std::string reply = duplicate_reply_text(tracks, placed);
  EXPECT_EQ(reply, json::write_text(expected));
  // The room is an estimate that a text full of control characters can outgrow; for these
  // libraries the reply has to fit in it.
  EXPECT_LE(reply.size(), duplicate_reply_room(tracks, placed));
  // Every pass formed groups, so the comparison covered them all.
  std::set<DuplicateReason::Value> reasons;
  for (const auto* list : {&expected.certain_groups, &expected.possible_groups}) {
    for (const DuplicateGroup& g : *list) reasons.insert(g.reason);
  }
  // Each library must still yield all four reasons after the ignored groups are dropped. A change
  // to a spec, a seed or the steps above can break this even when the grouping is right.
  EXPECT_EQ(reasons.size(), 4u);
}

LibrarySpec long_codes() {
  LibrarySpec s;
  s.tracks = 500;
  s.seed = 7;
  s.fingerprinted = 1.0;
  s.derived_codes = 0.6;
  s.code_length = 400;  // enough work per opener for the workers to take it
  s.length_jitter = 30;
  return s;
}

LibrarySpec seed(std::uint32_t n) {
  LibrarySpec s;
  s.seed = n;
  return s;
}

// The longCodes library runs with 4 threads and with 1 against the same reference, so the result
// may not depend on the thread count. Case names become part of the test names and must be unique.
INSTANTIATE_TEST_SUITE_P(RandomLibraries, Differential,
                         ::testing::Values(DifferentialCase{"seed1", seed(1), 1},
                                           DifferentialCase{"seed2", seed(2), 4},
                                           DifferentialCase{"seed3", seed(3), 0},
                                           DifferentialCase{"longCodes", long_codes(), 4},
                                           DifferentialCase{"longCodesOneThread", long_codes(), 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Grouping, FirstPassThatFindsAPartnerDecides) {
  // A and B share the hash, A and C the acoustic id: A's group is A and B by hash; C stays.
  std::vector<TrackV2> tracks = {track("/a", "h1", "x"), track("/b", "h1", "y"),
                                 track("/c", "h2", "x"), track("/d", "", "y")};
  const DuplicateCheckResult r = testing::grouped_records(tracks, {});
  ASSERT_EQ(r.certain_groups.size(), 1u);
  EXPECT_EQ(r.certain_groups[0].reason, DuplicateReason::kFileHash);
  EXPECT_EQ(paths(r.certain_groups[0]), (std::vector<std::string>{"/a", "/b"}));
  // /c could pair just with /a by "x", and /d just with /b by "y". Both partners are already
  // taken, so no second group forms.
  EXPECT_TRUE(r.possible_groups.empty());
}

TEST(Grouping, IgnoredGroupIsDroppedButItsMembersStayTaken) {
  std::vector<TrackV2> tracks = {track("/a", "h1", "x"), track("/b", "h1", ""),
                                 track("/c", "", "x")};
  // Groups are ignored by id, and the id comes from the member paths, so the test can work it out
  // before any grouping has run.
  const std::string id = duplicate_group_id(std::vector<std::string_view>{"/a", "/b"});
  const DuplicateCheckResult r = testing::grouped_records(tracks, {id});
  // /c would pair with /a by acoustic id, but /a was taken by the ignored group.
  EXPECT_TRUE(r.certain_groups.empty());
  EXPECT_TRUE(r.possible_groups.empty());
}

TEST(Grouping, FingerprintGroupTakesCandidatesSimilarToTheOpenerOnly) {
  // Ten codes: one flipped bit in 320 is 0.996875; 32 flipped bits is exactly 0.9.
  const std::vector<std::uint32_t> base(10, 0);
  // Flips a run of `bits` bits starting at `from`, 15 to a code, so the codes stay within 0x7FFF.
  // For example, flipped(16, 16) changes bits 1 to 14 of the second code and bits 0 and 1 of the
  // third. Runs that do not overlap add up: /p and /q differ in 16 + 16 = 32 bits.
  auto flipped = [&](std::size_t bits, std::size_t from) {
    std::vector<std::uint32_t> c = base;
    for (std::size_t b = from; b < from + bits; ++b) c[b / 15] ^= 1u << (b % 15);
    return c;
  };
  // The acoustic ids differ, so that pass finds no partner, but they are not empty, which would
  // keep the tracks out of the fingerprint pass.
  std::vector<TrackV2> tracks = {track("/o", "", "o"), track("/p", "", "p"), track("/q", "", "q"),
                                 track("/r", "", "r")};
  tracks[0].fingerprint = base;
  tracks[1].fingerprint = flipped(16, 0);   // 304/320 = 0.95 to the opener
  tracks[2].fingerprint = flipped(16, 16);  // 0.95 to the opener, 0.9 to /p
  tracks[3].fingerprint = flipped(32, 40);  // exactly 0.9: not similar
  const DuplicateCheckResult r = testing::grouped_records(tracks, {});
  ASSERT_EQ(r.possible_groups.size(), 1u);
  const DuplicateGroup& g = r.possible_groups[0];
  EXPECT_EQ(g.reason, DuplicateReason::kFingerprintSimilar);
  EXPECT_EQ(g.dup_type, DuplicateType::kPossible);
  EXPECT_EQ(paths(g), (std::vector<std::string>{"/o", "/p", "/q"}));
  // The mean covers each member's similarity to the opener, with the opener itself as 1.0: 2.9 /
  // 3, about 0.967. The 0.9 between /p and /q has no part in it.
  EXPECT_EQ(*g.similarity, (1.0 + 0.95 + 0.95) / 3);
  // /p and /q are not related to each other: exactly 0.9 apart.
  ASSERT_TRUE(g.file_relations);
  EXPECT_EQ(g.file_relations->at(1).size(), 1u);
  EXPECT_EQ(g.file_relations->at(1)[0].other_file_index, 0u);
}

TEST(Grouping, EmptyAcoustIdKeepsATrackOutOfTheFingerprintPass) {
  std::vector<TrackV2> tracks = {track("/o", "", ""), track("/p", "", "p"), track("/q", "", "q")};
  // All three codes are equal, so /o would open the group and take both others if its empty id did
  // not shut it out.
  for (TrackV2& t : tracks) t.fingerprint = std::vector<std::uint32_t>(10, 5);
  const DuplicateCheckResult r = testing::grouped_records(tracks, {});
  ASSERT_EQ(r.possible_groups.size(), 1u);
  EXPECT_EQ(paths(r.possible_groups[0]), (std::vector<std::string>{"/p", "/q"}));
}

TEST(FingerprintPass, LeastAgreementUsesTheSameFloatTest) {
  // For m codes of 32 bits, the result is the smallest count of agreeing bits whose ratio is above
  // 0.9, so one bit less must fail. With m = 1, 29/32 = 0.906 passes and 28/32 = 0.875 does not.
  for (std::size_t m : {1u, 3u, 10u, 3750u, 4096u, 99999u}) {
    const std::uint64_t e = least_similar_agreement(m);
    EXPECT_TRUE(static_cast<double>(e) / static_cast<double>(32 * m) > 0.9) << m;
    EXPECT_FALSE(static_cast<double>(e - 1) / static_cast<double>(32 * m) > 0.9) << m;
  }
  EXPECT_EQ(least_similar_agreement(10), 289u);  // 288/320 is exactly 0.9
}

TEST(FingerprintPass, WideCodesAreComparedUnpacked) {
  std::vector<TrackV2> tracks = {track("/a", "", "a"), track("/b", "", "b")};
  tracks[0].fingerprint = std::vector<std::uint32_t>(9, 0x7FFF);
  tracks[1].fingerprint = std::vector<std::uint32_t>(9, 0x7FFF);
  (*tracks[1].fingerprint)[8] = 0x10000;  // a bit outside the packed slots
  FingerprintPass pass(tracks, {0, 1}, {0, 0}, 1);
  // One wide code makes the whole fingerprint unpacked. The other track stays packed, so this also
  // covers a pair of mixed kinds.
  EXPECT_TRUE(pass.packed(0));
  EXPECT_FALSE(pass.packed(1));
  const std::vector<FingerprintMatch> m = pass.matches(0, {0, 0});
  ASSERT_EQ(m.size(), 1u);
  // Eight equal codes give 256 agreeing bits and the ninth gives 32 - 16 = 16: 272/288, about
  // 0.944, which is above 0.9 and therefore a match.
  EXPECT_EQ(m[0].similarity, (8 * 32 + 16.0) / (9 * 32));  // 0x7FFF vs 0x10000: 16 bits differ
}

TEST(AttachCachedFingerprints, FillsCodesAndMissingValuesByHash) {
  std::vector<TrackV2> tracks = {track("/a", "h1", ""), track("/b", "h2", "own"),
                                 track("/c", "h3", "")};
  // /b has values of its own to set against its cache entry, /a has none, and /c has no entry in
  // the cache.
  tracks[1].duration = 5.0;
  tracks[1].fingerprint = std::vector<std::uint32_t>{9, 9};
  library::FingerprintMap cache;
  cache["h1"] = {"h1", "cached1", {1, 2, 3}, 1.5};
  cache["h2"] = {"h2", "cached2", {}, 2.5};
  attach_cached_fingerprints(tracks, cache);
  EXPECT_EQ(tracks[0].fingerprint, (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(tracks[0].acoust_id, "cached1");
  EXPECT_EQ(tracks[0].duration, 1.5);
  // The cached codes replace the track's own {9, 9} even though they are empty, while an acoustic
  // id or duration the track already has is kept.
  EXPECT_EQ(tracks[1].fingerprint, std::vector<std::uint32_t>{});  // present but empty
  EXPECT_EQ(tracks[1].acoust_id, "own");
  EXPECT_EQ(tracks[1].duration, 5.0);
  // Without a cache entry the optional stays unset, which is a different state from the empty list
  // of /b.
  EXPECT_FALSE(tracks[2].fingerprint.has_value());
}

}  // namespace
}  // namespace vedided::duplicates
