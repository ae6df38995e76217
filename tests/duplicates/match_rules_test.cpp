/*
 * Checks the rules that decide whether two tracks match and which copy is the best. It goes from
 * the parts to the whole: text keys, fingerprint similarity and its threshold, the quality score
 * and the choice built on it, then the relations between the members of a group. Small builders
 * fill the few track fields a rule needs, and no state is shared between tests.
 */
#include "duplicates/match_rules.h"

#include <gtest/gtest.h>

namespace vedided::duplicates {
namespace {

// Keys are lower-cased and lose spaces, hyphens and underscores, while a full stop survives. A
// text made of separators alone therefore ends as an empty key, just like an empty text.
TEST(NormalizeMatchText, Table) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"  -_ \t", ""},
      {"\xE3\x80\x80\xE3\x80\x80", ""},  // ideographic spaces
      {"A-B", "ab"},                     // same key as "a b"
      {"a b", "ab"},
      {"A.B", "a.b"},                                            // a full stop stays
      {"\xEF\xBC\xA1", "\xEF\xBD\x81"},                          // fullwidth A to fullwidth a
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // ΣΑΣ: final sigma at the end
      {"x\xC2\x85y\xE1\x9A\x80z\xE2\x80\xAF!", "xyz!"},          // U+0085, U+1680, U+202F
      {"\xC4\xB0", "i\xCC\x87"},                                 // İ becomes i + combining dot
      {"Ünïcode Mix", "ünïcodemix"},
      // ASCII with caseless CJK, kana and Hangul; an ideographic space inside is removed.
      {"歌曲 Title-7\xE3\x80\x80乐队", "歌曲title7乐队"},
      {"ひらがな_カタカナ 한국", "ひらがなカタカナ한국"},
      {"\xEF\xBC\xA1歌", "\xEF\xBD\x81歌"},  // a cased fullwidth letter beside an ideograph
      {"歌\xCE\xA3", "歌\xCF\x83"},          // no cased letter before: not the final form
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_match_text(c.in), c.out) << c.in;
  EXPECT_EQ(normalize_match_text(std::optional<std::string>()), "");
}

// Similarity is the share of equal bits, counted over the longer list. 5 and 4 differ in one bit
// of 32, giving 31/32; {7} against {7, 1} has 32 equal bits of 64, giving 0.5. An empty list
// scores 0.
TEST(FingerprintSimilarity, Table) {
  using Codes = std::vector<std::uint32_t>;
  struct Case {
    Codes a, b;
    double expected;
  } cases[] = {
      {{5}, {4}, 31.0 / 32},     {{7}, {7, 1}, 0.5}, {{}, {1}, 0},
      {{0xFFFFFFFFu}, {0}, 0},  // all 32 bits count
      {{1, 2, 3}, {1, 2, 3}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fingerprint_similarity(c.a, c.b), c.expected);
    EXPECT_EQ(fingerprint_similarity(c.b, c.a), c.expected);
  }
  // 95 equal codes and 5 that differ in all 15 low bits: (95*32 + 5*17) / 3200.
  Codes a(100, 0), b(100, 0);
  for (int i = 0; i < 5; ++i) b[i] = 0x7FFF;
  EXPECT_EQ(fingerprint_similarity(a, b), 0.9765625);
  EXPECT_TRUE(is_similar(0.9765625));
  // Ten codes with 32 differing bits: exactly 0.9, not similar; 31 bits: similar.
  Codes c(10, 0), d(10, 0);
  // 15 + 15 + 2 bits differ out of 10 * 32 = 320, so 288/320 = 0.9. With d[2] at 0x1 it is
  // 289/320, just above. The threshold itself is excluded.
  d[0] = 0x7FFF;
  d[1] = 0x7FFF;
  d[2] = 0x3;
  EXPECT_EQ(fingerprint_similarity(c, d), 0.9);
  EXPECT_FALSE(is_similar(fingerprint_similarity(c, d)));
  d[2] = 0x1;
  EXPECT_TRUE(is_similar(fingerprint_similarity(c, d)));
}

TrackV2 rec(std::optional<std::string> format, std::optional<std::uint32_t> bitrate = {},
            std::uint64_t size = 0) {
  TrackV2 t;
  t.format = std::move(format);
  t.bitrate = bitrate;
  t.size = size;
  return t;
}

// The rows sit on both sides of each bitrate step: from 320 the score is 90, from 256 it is 80,
// from 192 it is 70, from 128 it is 60, and below that or with no bitrate it is 50. Lossless
// formats and ogg or opus ignore the bitrate. Format names must match exactly, so MP3 and aif fall
// to 40.
TEST(AudioQualityScore, Table) {
  struct Case {
    std::optional<std::string> format;
    std::optional<std::uint32_t> bitrate;
    std::uint32_t score;
  } cases[] = {
      {"wav", {}, 100}, {"flac", 8, 100},        {"aiff", {}, 100}, {"aif", {}, 40},
      {"ogg", 64, 85},  {"opus", {}, 85},        {"mp3", {}, 50},   {"mp3", 320, 90},
      {"m4a", 319, 80}, {"aac", 256, 80},        {"mp3", 255, 70},  {"mp3", 192, 70},
      {"mp3", 191, 60}, {"mp3", 128, 60},        {"mp3", 127, 50},  {"MP3", 320, 40},
      {"", 320, 40},    {std::nullopt, 320, 40}, {" mp3", 320, 40},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(audio_quality_score(rec(c.format, c.bitrate)), c.score)
        << c.format.value_or("(none)") << " " << c.bitrate.value_or(0);
  }
}

// Score decides first, then size, then how complete the tags are, and a full tie goes to the later
// track. In the three-way row the scores are 60, 100, 100 and 85; the two flac tracks tie on size
// and tags, so index 2 wins.
TEST(BestQualityIndex, Table) {
  TrackV2 tagged = rec("flac", {}, 30);
  tagged.title = "t";
  tagged.artist = "a";
  TrackV2 spaced = rec("flac", {}, 30);
  spaced.title = " ";
  spaced.artist = " ";
  TrackV2 album_only = rec("flac", {}, 30);
  album_only.album = "x";
  TrackV2 empty_title = rec("flac", {}, 30);
  empty_title.title = "";
  empty_title.artist = "a";
  struct Case {
    const char* name;
    std::vector<TrackV2> tracks;
    std::size_t best;
  } cases[] = {
      {"one track", {rec("wav")}, 0},
      {"score first", {rec("wav", {}, 1), rec("mp3", 320, 99)}, 0},
      {"mp3 below wav", {rec("mp3", 320, 99), rec("wav", {}, 1)}, 1},
      {"identical records: the later", {rec("ogg", {}, 5), rec("ogg", {}, 5)}, 1},
      {"larger size over tags", {tagged, rec("flac", {}, 40)}, 1},
      {"completeness on equal size", {tagged, album_only}, 0},
      {"blank texts count as present", {spaced, tagged}, 1},  // 20 against 20: tie, later
      {"empty title is missing", {tagged, empty_title}, 0},   // 20 against 10
      {"three-way", {rec("mp3", 128, 9), rec("flac", {}, 3), rec("flac", {}, 3), rec("ogg")}, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(best_quality_index(c.tracks), c.best) << c.name;
  // An empty list also gives 0, so the result is a usable index only when there are tracks.
  EXPECT_EQ(best_quality_index(std::span<const TrackV2>{}), 0u);
}

TrackV2 member(std::string hash, std::string acoust, std::optional<std::string> title,
               std::optional<std::string> artist) {
  TrackV2 t;
  t.file_hash = std::move(hash);
  t.acoust_id = std::move(acoust);
  t.title = std::move(title);
  t.artist = std::move(artist);
  return t;
}

TEST(CalculateFileRelations, FirstTestThatHoldsNamesTheRelation) {
  std::vector<TrackV2> tracks = {
      member("h", "x", "Song", "Band"),    // 0
      member("h", "x", "song", "band"),    // 1: hash with 0 (also acoustId and texts)
      member("", "x", "S-ONG", "BAND"),    // 2: acoustId with 0 and 1
      member("g", "y", "so ng", "ba_nd"),  // 3: metadata with 0, 1, 2
      member("f", "z", "-", "Band"),       // 4: "-" normalises to empty, yet is a raw title
      member("e", "w", "_", "band"),       // 5: metadata with 4
  };
  // Tracks 4 and 5 get equal codes, which would also make them similar by fingerprint. That they
  // are reported as metadata shows the text test comes first.
  tracks[4].fingerprint = std::vector<std::uint32_t>{1};
  tracks[5].fingerprint = std::vector<std::uint32_t>{1};
  const FileRelations r = calculate_file_relations(tracks);
  auto reason = [&](std::size_t p, std::size_t q) -> std::optional<DuplicateReason::Value> {
    auto it = r.find(p);
    if (it == r.end()) return std::nullopt;
    for (const FileRelation& f : it->second) {
      if (f.other_file_index == q) return f.reason.value;
    }
    return std::nullopt;
  };
  EXPECT_EQ(reason(0, 1), DuplicateReason::kFileHash);
  EXPECT_EQ(reason(1, 0), DuplicateReason::kFileHash);
  EXPECT_EQ(reason(0, 2), DuplicateReason::kAcoustId);
  EXPECT_EQ(reason(2, 3), DuplicateReason::kMetadata);
  // Both titles normalise to an empty key and so compare equal. reference_grouping asks for
  // non-empty keys before it groups by metadata.
  EXPECT_EQ(reason(4, 5), DuplicateReason::kMetadata);  // although the grouping would not
  EXPECT_EQ(reason(0, 4), std::nullopt);
  // Relations of one member come in ascending position, and none is about itself.
  for (const auto& [p, list] : r) {
    for (std::size_t k = 0; k < list.size(); ++k) {
      EXPECT_NE(list[k].other_file_index, p);
      if (k > 0) {
        EXPECT_LT(list[k - 1].other_file_index, list[k].other_file_index);
      }
      EXPECT_FALSE(list[k].similarity.has_value());
    }
  }
}

// Hashes and acoustic ids are empty and the titles are missing, and such values do not count as
// equal. That leaves the fingerprints to decide.
TEST(CalculateFileRelations, FingerprintRelationCarriesItsSimilarity) {
  std::vector<TrackV2> tracks = {member("", "", {}, {}), member("", "", {}, {}),
                                 member("", "", {}, {})};
  tracks[0].fingerprint = std::vector<std::uint32_t>{5};
  tracks[1].fingerprint = std::vector<std::uint32_t>{4};  // 31/32
  // tracks[2] carries no codes: no relation.
  const FileRelations r = calculate_file_relations(tracks);
  // A member without relations gets no entry, while a related pair is recorded from both sides.
  ASSERT_EQ(r.size(), 2u);
  ASSERT_EQ(r.at(0).size(), 1u);
  EXPECT_EQ(r.at(0)[0].reason, DuplicateReason::kFingerprintSimilar);
  EXPECT_EQ(r.at(0)[0].similarity, 31.0 / 32);
  EXPECT_EQ(r.at(1)[0].other_file_index, 0u);
  EXPECT_FALSE(r.contains(2));
}

}  // namespace
}  // namespace vedided::duplicates
