/*
 * Pins the rules a lyric candidate passes through on its way from a JSON record to a finished
 * list: how it is written out, which records are accepted, how repeats are removed and how a
 * wanted duration filters and sorts the rest. Lists are built with `named` and compared as strings
 * through `keys_of`, so one comparison checks both the survivors and their order. The tests share
 * no state and need no network.
 */
#include "online_metadata/lyric_candidates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json/json.h"

namespace vedided::online_metadata {
namespace {

using nlohmann::json;

LyricCandidate named(std::string track, std::string artist, double duration = 0) {
  LyricCandidate c;
  c.track_name = std::move(track);
  c.artist_name = std::move(artist);
  c.duration = duration;
  return c;
}

// The keys leave out the duration, so a test that cares which of several repeats survived has to
// check that field itself.
std::vector<std::string> keys_of(const std::vector<LyricCandidate>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.track_name + "|" + c.artist_name);
  return out;
}

TEST(LyricCandidate, WritesNineKeysInOrder) {
  LyricCandidate c;
  // This is -(2^53 + 1), which a double cannot hold: an id that passed through floating point
  // would come out ending in 992.
  c.id = -9007199254740993;
  c.name = "N";
  c.track_name = "T";
  c.artist_name = "A";
  c.album_name = "";
  c.duration = 200;
  c.plain_lyrics = "x";
  EXPECT_EQ(vedided::json::write_text(c),
            R"({"id":-9007199254740993,"name":"N","trackName":"T","artistName":"A",)"
            R"("albumName":"","duration":200.0,"instrumental":false,"plainLyrics":"x",)"
            R"("syncedLyrics":null})");
}

TEST(LyricCandidate, ReadsAnLrclibRecord) {
  auto c = lyric_candidate_of(json::parse(
      R"({"id":7,"name":"N","trackName":"T","artistName":"A","albumName":"B","duration":201.5,
          "instrumental":true,"plainLyrics":"p","syncedLyrics":"[00:01.00]s","extra":1})"));
  ASSERT_TRUE(c);
  EXPECT_EQ(
      vedided::json::write_text(*c),
      R"({"id":7,"name":"N","trackName":"T","artistName":"A","albumName":"B",)"
      R"("duration":201.5,"instrumental":true,"plainLyrics":"p","syncedLyrics":"[00:01.00]s"})");
}

TEST(LyricCandidate, RecordRules) {
  // These fields are valid in each row that uses them, so only the id or the `instrumental` value
  // decides the outcome there.
  const std::string rest =
      R"("name":"N","trackName":"T","artistName":"A","albumName":"B","duration":3)";
  // The id must be written as an integer and fit a signed 64-bit value. 12.0 and 1e2 are dropped
  // although their values are whole, and 9223372036854775807 is kept while one more is dropped.
  struct Case {
    std::string record;
    bool kept;
    // The default covers rows where `instrumental` is present but not a boolean: null and "yes"
    // both read as false, while a missing key drops the record.
    bool instrumental = false;
  } cases[] = {
      {"{\"id\":1," + rest + ",\"instrumental\":false}", true},
      {"{\"id\":1," + rest + ",\"instrumental\":null}", true},  // present: false
      {"{\"id\":1," + rest + ",\"instrumental\":\"yes\"}", true},
      {"{\"id\":1," + rest + ",\"instrumental\":true}", true, true},
      {"{\"id\":1," + rest + "}", false},  // instrumental missing
      {"{\"id\":1.5," + rest + ",\"instrumental\":false}", false},
      {"{\"id\":12.0," + rest + ",\"instrumental\":false}", false},
      {"{\"id\":1e2," + rest + ",\"instrumental\":false}", false},
      {"{\"id\":9223372036854775807," + rest + ",\"instrumental\":false}", true},
      {"{\"id\":9223372036854775808," + rest + ",\"instrumental\":false}", false},
      {"{\"id\":-9223372036854775808," + rest + ",\"instrumental\":false}", true},
      {"{\"id\":\"1\"," + rest + ",\"instrumental\":false}", false},
      {R"({"id":1,"name":"N","trackName":"T","artistName":"A","albumName":null,"duration":3,
           "instrumental":false})",
       false},
      {R"({"id":1,"trackName":"T","artistName":"A","albumName":"B","duration":3,
           "instrumental":false})",
       false},
      {R"({"id":1,"name":"N","trackName":"T","artistName":"A","albumName":"B","duration":"3",
           "instrumental":false})",
       false},
      {R"({"id":1,"name":"N","trackName":"T","artistName":"A","albumName":"B","duration":-2.5,
           "instrumental":false,"plainLyrics":5,"syncedLyrics":null})",
       true},
      {"[1]", false},
      {"\"x\"", false},
  };
  for (const Case& c : cases) {
    auto read = lyric_candidate_of(json::parse(c.record));
    EXPECT_EQ(read.has_value(), c.kept) << c.record;
    // Dropped rows hold no value, so their fields must not be read.
    if (read) {
      EXPECT_EQ(read->instrumental, c.instrumental) << c.record;
      // No row carries a lyric string. The one with `plainLyrics` 5 shows that a wrong type there
      // means no lyric, not a dropped record.
      EXPECT_FALSE(read->plain_lyrics) << c.record;
      EXPECT_FALSE(read->synced_lyrics) << c.record;
    }
  }
}

TEST(LyricCandidate, CollectKeepsOrderAndSkipsDropped) {
  // The middle record has the id 2.0, so it is dropped and its neighbours close up in their old
  // order.
  auto list = collect_lyric_candidates(json::parse(R"([
      {"id":1,"name":"a","trackName":"a","artistName":"x","albumName":"","duration":1,"instrumental":false},
      {"id":2.0,"name":"b","trackName":"b","artistName":"x","albumName":"","duration":1,"instrumental":false},
      {"id":3,"name":"c","trackName":"c","artistName":"x","albumName":"","duration":1,"instrumental":false}])"));
  EXPECT_EQ(keys_of(list), (std::vector<std::string>{"a|x", "c|x"}));
  EXPECT_TRUE(collect_lyric_candidates(json::parse(R"({"results":[]})")).empty());
}

TEST(LyricCandidates, DedupKeepsTheFirstOfEachExactKey) {
  // "T|A" stands at positions 0, 2 and 5. Case and a trailing space make a different key, so "t|A"
  // and "T|A " stay.
  std::vector<LyricCandidate> list = {named("T", "A", 1), named("t", "A"), named("T", "A", 2),
                                      named("T", "A "),   named("U", "B"), named("T", "A", 3)};
  dedup_lyric_candidates(list);
  EXPECT_EQ(keys_of(list), (std::vector<std::string>{"T|A", "t|A", "T|A ", "U|B"}));
  // The durations 1, 2 and 3 tell the repeats apart: 1 proves that the first was kept.
  EXPECT_EQ(list[0].duration, 1);
}

TEST(LyricCandidates, DurationFilterAndStableSort) {
  // The window is 15 seconds either way with both ends included: 200 - 15 = 185 and 200 + 15 =
  // 215. A duration of 0 gets no exception and falls outside it.
  struct Case {
    double duration;
    bool kept;
  } edges[] = {{185.0, true},       {215.0, true}, {215.000001, false},
               {184.999999, false}, {200.0, true}, {0.0, false}};
  for (const Case& c : edges) {
    std::vector<LyricCandidate> list = {named("x", "y", c.duration)};
    keep_lyrics_near_duration(list, 200.0);
    EXPECT_EQ(list.size(), c.kept ? 1u : 0u) << c.duration;
  }

  // The distances from 200 are a 15, b 14.9, c 15.1, d 5, e 5 and f 0, so c goes and the rest sort
  // nearest first.
  std::vector<LyricCandidate> list = {named("a", "", 185.0), named("b", "", 214.9),
                                      named("c", "", 215.1), named("d", "", 205.0),
                                      named("e", "", 195.0), named("f", "", 200.0)};
  keep_lyrics_near_duration(list, 200.0);
  // Equal distances (205 and 195) keep their order.
  EXPECT_EQ(keys_of(list), (std::vector<std::string>{"f|", "d|", "e|", "b|", "a|"}));
}

}  // namespace
}  // namespace vedided::online_metadata
