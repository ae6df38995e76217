/*
 * Scores metadata candidates against a query, then checks the two steps that work on a whole list:
 * dropping repeats and ordering. The table test hands one candidate and one query per row to
 * metadata_match_score; the artist, duration, cover and source rows use the unrelated titles "x"
 * and "y", so the title adds nothing to their score. The list tests call functions that change the
 * vector in place and then look at what is left and in which order.
 */
#include "online_metadata/metadata_ranking.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vedided::online_metadata {
namespace {

// The default source earns no points (the NoArtistArg row scores 0 with it), so a row that leaves
// it out is scored on its other fields.
OnlineMetadataResult candidate(std::string title, std::string artist = "",
                               std::optional<double> duration = std::nullopt,
                               std::string source = "MusicBrainz") {
  OnlineMetadataResult c;
  c.title = std::move(title);
  c.artist = std::move(artist);
  c.duration = duration;
  c.source = std::move(source);
  return c;
}

struct ScoreCase {
  const char* name;
  OnlineMetadataResult candidate;
  MetadataQuery query;
  double score;
};

class Score : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(Score, Table) {
  // Comparing doubles exactly works because the expected scores are whole numbers.
  EXPECT_EQ(metadata_match_score(GetParam().candidate, GetParam().query), GetParam().score);
}

OnlineMetadataResult with_cover(OnlineMetadataResult c, std::string url) {
  c.cover_url = std::move(url);
  return c;
}

// Both duration limits are inclusive: 183 against 180 differs by 3 and gives 30, 170 differs by 10
// and gives 15, 169.99 gives 0. An empty artist in the query still counts as given: it is
// contained in "Adele" (25) and equals "" (50), while an absent one gives 0. The Highest row adds
// title 100, artist 50, duration 30 (4 - 1 = 3), cover 10 and source 5 to 195.
INSTANTIATE_TEST_SUITE_P(
    Table, Score,
    ::testing::Values(
        ScoreCase{"ExactTitle", candidate("Hello"), {"hello", {}, {}}, 100},
        ScoreCase{"TitleContained", candidate("Hello (Live)"), {"hello", {}, {}}, 50},
        ScoreCase{"TitleContains", candidate("He"), {"Hello", {}, {}}, 50},
        ScoreCase{"OtherTitle", candidate("Bye"), {"Hello", {}, {}}, 0},
        ScoreCase{"EmptyArtistArgAgainstNamed", candidate("x", "Adele"), {"y", "", {}}, 25},
        ScoreCase{"EmptyArtistArgAgainstEmpty", candidate("x", ""), {"y", "", {}}, 50},
        ScoreCase{"NoArtistArg", candidate("x", ""), {"y", {}, {}}, 0},
        ScoreCase{"Within3", candidate("x", "", 183.0), {"y", {}, 180.0}, 30},
        ScoreCase{"Within10", candidate("x", "", 170.0), {"y", {}, 180.0}, 15},
        ScoreCase{"Over10", candidate("x", "", 169.99), {"y", {}, 180.0}, 0},
        ScoreCase{"NoCandidateDuration", candidate("x"), {"y", {}, 180.0}, 0},
        ScoreCase{"ZeroDurationArgument", candidate("x", "", 2.0), {"y", {}, 0.0}, 30},
        ScoreCase{"EmptyCover", with_cover(candidate("x"), ""), {"y", {}, {}}, 10},
        ScoreCase{"ITunes", candidate("x", "", {}, "iTunes"), {"y", {}, {}}, 5},
        ScoreCase{"ItunesOtherCase", candidate("x", "", {}, "itunes"), {"y", {}, {}}, 0},
        ScoreCase{
            "Highest", with_cover(candidate("T", "A", 1.0, "iTunes"), "u"), {"t", "a", 4.0}, 195},
        // Full Unicode lower-casing: Greek capital sigma at a word's end, Turkish dotted I.
        ScoreCase{"GreekFinalSigma", candidate("ΟΔΟΣ"), {"\u03bf\u03b4\u03bf\u03c2", {}, {}}, 100},
        ScoreCase{"TurkishDottedI", candidate("İstanbul"), {"i\u0307stanbul", {}, {}}, 100}),
    [](const auto& info) { return std::string(info.param.name); });

// The first two entries differ in letter case and source yet count as one, so the source is no
// part of the key. The third has the same title but another artist and stays.
TEST(Ranking, DedupKeepsTheFirstOfEachLowerCasedKey) {
  std::vector<OnlineMetadataResult> list = {candidate("Song", "Artist", {}, "iTunes"),
                                            candidate("SONG", "artist"), candidate("Song", "B")};
  list[1].album = "";  // an empty album and no album give the same key
  dedup_metadata_candidates(list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].source, "iTunes");
  EXPECT_EQ(list[1].artist, "B");
}

// Against "a" the scores in list order are 50, 0, 50 and 105 (100 for the title, 5 for iTunes).
// The two entries with 50 must keep their order, so the sort has to be stable.
TEST(Ranking, OnlyAStrictlyGreaterScoreMovesAhead) {
  std::vector<OnlineMetadataResult> list = {candidate("a1"), candidate("b"), candidate("a2"),
                                            candidate("a", "", {}, "iTunes")};
  rank_metadata_candidates(list, {"a", {}, {}});
  std::vector<std::string> order;
  for (const auto& c : list) order.push_back(c.title);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "a1", "a2", "b"}));
}

}  // namespace
}  // namespace vedided::online_metadata
