/*
 * Pins the JSON form of a track record: which texts are read, with which errors, and the exact
 * text that is written. An object is read by key in any order, an array by position. There are
 * three ways out: serialize writes the members in declaration order, to_value gives a JSON value
 * sorted by key, and serialize_value_form writes the text of that value directly. The fingerprint
 * takes part in none of them and is ignored on reading; only a clone carries it along.
 */
#include "library/track.h"

#include <cmath>
#include <limits>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vedided::library {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The ten required keys, in declaration order.
constexpr const char* kRequiredKeys =
    R"("id":"i","name":"n","relPath":"r","absPath":"a","size":1,"lastModified":2,)"
    R"("fileHash":"h","acoustId":"","source":"scanned","version":2)";

// `extra` is the text of further members without a leading comma. When it is empty the comma is
// left out too, since a trailing one would not be valid JSON. It must not repeat a required key
// unless the duplicate is what the test is after.
std::string with_required(const std::string& extra) {
  return "{" + std::string(kRequiredKeys) + (extra.empty() ? "" : "," + extra) + "}";
}

// The record of the ten required keys above, every optional absent.
TrackV2 required_only_track() {
  // acoust_id is not set, as the required keys above hold an empty one.
  TrackV2 t;
  t.id = "i";
  t.name = "n";
  t.rel_path = "r";
  t.abs_path = "a";
  t.size = 1;
  t.last_modified = 2;
  t.file_hash = "h";
  t.source = "scanned";
  t.version = 2;
  return t;
}

// Each field gets a value that is not empty, zero or false, so one that is lost or swapped on the
// way out or back shows up in a comparison.
TrackV2 full_track() {
  TrackV2 t;
  t.id = "0123456789abcdef0123456789abcdef";
  t.name = "晴天.flac";
  t.rel_path = "周杰伦/叶惠美/晴天.flac";
  t.abs_path = "/music/周杰伦/叶惠美/晴天.flac";
  t.size = 31457280;
  t.last_modified = 1700000000123;
  t.file_hash = std::string(64, 'a');
  t.acoust_id = std::string(64, 'b');
  t.fingerprint = std::vector<std::uint32_t>{1, 2, 3};
  t.duration = 269.5;
  t.format = "flac";
  t.bitrate = 912;
  t.title = "晴天";
  t.artist = "周杰伦";
  t.album = "叶惠美";
  t.year = "2003";
  t.genre = "Pop";
  t.track_number = 3;
  t.country = "TW";
  t.artist_type = "person";
  t.artist_gender = "male";
  t.source = "scanned";
  t.version = 2;
  t.system_modified_at = 1700000000999;
  t.is_virtual_track = true;
  t.source_file_path = "/music/a.flac";
  t.cue_file_path = "/music/a.cue";
  t.track_index = 4;
  // A whole number in a floating-point field: it has to be written as 180.0, not 180.
  t.start_time = 180;
  t.end_time = 240.25;
  t.has_lyric = true;
  return t;
}

std::string serialize(const TrackV2& t) {
  std::string out;
  t.serialize(out);
  return out;
}

struct ReadCase {
  // Used as the test's name, so only letters, digits and underscores, and no label twice.
  const char* label;
  std::string text;
  const char* error;  // nullptr: the read succeeds
};

class TrackReadTable : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TrackReadTable, AcceptsOrRefuses) {
  const ReadCase& c = GetParam();
  Result<TrackV2> r = TrackV2::deserialize(c.text);
  if (c.error == nullptr) {
    EXPECT_TRUE(r.ok()) << r.error();
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error(), StartsWith(c.error));
    EXPECT_THAT(r.error(), HasSubstr(" at line 1 column "));
  }
}

// Bad values and duplicates are reported as they are met, missing keys only at the end and in
// declaration order: {"size":"big"} fails on the size, not on the missing id. A known key may not
// come twice even if the first was null, an unknown one may. Integer fields refuse any number
// written as a float, 12.0 and 1e3 included. "[1]" is taken as the array form, so its 1 fails as
// the text of `id`.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrackReadTable,
    ::testing::Values(
        ReadCase{"empty_object", "{}", "missing field `id`"},
        ReadCase{"all_but_id_and_version",
                 R"({"name":"n","relPath":"r","absPath":"a","size":1,"lastModified":2,)"
                 R"("fileHash":"h","acoustId":"","source":"s"})",
                 "missing field `id`"},
        ReadCase{"missing_name_and_size",
                 R"({"id":"i","relPath":"r","absPath":"a","lastModified":2,"fileHash":"h",)"
                 R"("acoustId":"","source":"s","version":2})",
                 "missing field `name`"},
        ReadCase{"required_only", with_required(""), nullptr},
        ReadCase{"year_number", with_required(R"("year":1999)"),
                 "invalid type: integer `1999`, expected a string"},
        ReadCase{"year_text", with_required(R"("year":"1999")"), nullptr},
        ReadCase{"track_number_text", with_required(R"("trackNumber":"3")"),
                 "invalid type: string \"3\", expected u32"},
        ReadCase{"track_number_int", with_required(R"("trackNumber":3)"), nullptr},
        ReadCase{"size_negative", R"({"id":"i","size":-1})",
                 "invalid value: integer `-1`, expected u64"},
        ReadCase{"size_fraction", R"({"id":"i","size":1.5})",
                 "invalid type: floating point `1.5`, expected u64"},
        ReadCase{"size_whole_float", R"({"id":"i","size":12.0})",
                 "invalid type: floating point `12.0`, expected u64"},
        ReadCase{"size_exponent", R"({"id":"i","size":1e3})",
                 "invalid type: floating point `1000.0`, expected u64"},
        ReadCase{"size_zero",
                 R"({"id":"i","name":"n","relPath":"r","absPath":"a","size":0,"lastModified":0,)"
                 R"("fileHash":"h","acoustId":"","source":"s","version":2})",
                 nullptr},
        ReadCase{"version_float", R"({"version":2.0})",
                 "invalid type: floating point `2.0`, expected i32"},
        ReadCase{"version_over_i32", R"({"version":2147483648})",
                 "invalid value: integer `2147483648`, expected i32"},
        ReadCase{"bitrate_u32_max", with_required(R"("bitrate":4294967295)"), nullptr},
        ReadCase{"bitrate_over_u32", with_required(R"("bitrate":4294967296)"),
                 "invalid value: integer `4294967296`, expected u32"},
        ReadCase{"required_text_null", R"({"id":null})", "invalid type: null, expected a string"},
        ReadCase{"duration_text", with_required(R"("duration":"215")"),
                 "invalid type: string \"215\", expected f64"},
        ReadCase{"title_null_then_title", with_required(R"("title":null,"title":"x")"),
                 "duplicate field `title`"},
        ReadCase{"id_twice", R"({"id":"a","id":"b"})", "duplicate field `id`"},
        ReadCase{"unknown_key_twice", with_required(R"("extra":1,"extra":{"a":[1,2]})"), nullptr},
        ReadCase{"virtual_null", with_required(R"("isVirtualTrack":null)"),
                 "invalid type: null, expected a boolean"},
        ReadCase{"lyric_null", with_required(R"("hasLyric":null)"),
                 "invalid type: null, expected a boolean"},
        ReadCase{"snake_case_key",
                 R"({"id":"i","name":"n","rel_path":"r","absPath":"a","size":1,)"
                 R"("lastModified":2,"fileHash":"h","acoustId":"","source":"s","version":2})",
                 "missing field `relPath`"},
        ReadCase{"not_an_object", "[1]", "invalid type: integer `1`, expected a string"},
        ReadCase{"a_string", R"("x")", "invalid type: string \"x\", expected struct TrackV2"},
        ReadCase{"bad_value_before_missing_key", R"({"size":"big"})",
                 "invalid type: string \"big\", expected u64"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(TrackRead, RequiredOnlyLeavesOptionalsAbsentAndFlagsFalse) {
  Result<TrackV2> r = TrackV2::deserialize(with_required(""));
  ASSERT_TRUE(r.ok()) << r.error();
  // Comparing the whole record also covers the optional fields and both flags, which no key in the
  // text mentions.
  EXPECT_EQ(*r, required_only_track());
}

TEST(TrackRead, ValuesKeepTheirKinds) {
  Result<TrackV2> r = TrackV2::deserialize(
      with_required(R"("duration":215,"title":"","artist":null,"version2":1,"fingerprint":[1,2,3],)"
                    R"("startTime":-0.5)"));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r->duration.has_value());
  // An integer is accepted where a double is expected, though the opposite is refused.
  EXPECT_EQ(*r->duration, 215.0);
  ASSERT_TRUE(r->title.has_value());
  // An empty text is a value and stays present, while null makes the field absent.
  EXPECT_EQ(*r->title, "");
  EXPECT_FALSE(r->artist.has_value());
  // The key is treated like an unknown one, even though its value would fit the field.
  EXPECT_FALSE(r->fingerprint.has_value());
  EXPECT_EQ(r->start_time, -0.5);
  // `version2` is an unknown key and does not touch `version`.
  EXPECT_EQ(r->version, 2);
}

TEST(TrackRead, KeyOrderDoesNotMatter) {
  TrackV2 t = full_track();
  // The JSON value has no fingerprint, so the record to compare with must not have one either.
  t.fingerprint.reset();
  nlohmann::json value = t.to_value();  // members sorted by key, unlike the writer's order
  Result<TrackV2> r = TrackV2::deserialize(value.dump());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, t);
}

TEST(TrackRead, NegativeVersionReads) {
  Result<TrackV2> r = TrackV2::deserialize(
      R"({"id":"i","name":"n","relPath":"r","absPath":"a","size":1,"lastModified":2,)"
      R"("fileHash":"h","acoustId":"","source":"s","version":-1})");
  ASSERT_TRUE(r.ok()) << r.error();
  // The version is a signed i32, unlike the size, which refuses -1.
  EXPECT_EQ(r->version, -1);
}

// The array form: 30 values, or 29 leaving hasLyric false; shorter ones name the first missing
// position without a default, longer ones fail at the extra value.
std::string array_of(std::size_t n) {
  // In declaration order, counted from 0: source is at 20, isVirtualTrack at 23 and hasLyric at
  // 29. The fingerprint has no position, so the duration at 8 follows acoustId directly. The last
  // value, at 30, is one too many and is there for the overlong case.
  static const char* const kValues[] = {
      R"("i")", R"("n")", R"("r")",   R"("a")",       "1",      "2",    R"("h")",
      R"("x")", "3.5",    R"("mp3")", "320",          R"("t")", "null", "null",
      "null",   "null",   "7",        "null",         "null",   "null", R"("scanned")",
      "2",      "9",      "true",     R"("/s.flac")", "null",   "1",    "0",
      "null",   "true",   "false"};
  std::string out = "[";
  // n may be at most 31, the number of values in the table.
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += ',';
    out += kValues[i];
  }
  return out + "]";
}

TEST(TrackReadArray, ThirtyValuesGiveEveryField) {
  Result<TrackV2> r = TrackV2::deserialize(array_of(30));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->acoust_id, "x");
  EXPECT_EQ(r->duration, 3.5);
  EXPECT_EQ(r->bitrate, 320u);
  EXPECT_EQ(r->title, "t");
  EXPECT_FALSE(r->artist.has_value());
  EXPECT_EQ(r->track_number, 7u);
  EXPECT_EQ(r->source, "scanned");
  EXPECT_EQ(r->system_modified_at, 9u);
  EXPECT_TRUE(r->is_virtual_track);
  EXPECT_EQ(r->source_file_path, "/s.flac");
  EXPECT_EQ(r->track_index, 1u);
  EXPECT_EQ(r->start_time, 0.0);
  EXPECT_FALSE(r->end_time.has_value());
  EXPECT_TRUE(r->has_lyric);
}

TEST(TrackReadArray, TwentyNineValuesLeaveHasLyricFalse) {
  // Position 29 is the last and has a default, so it may be left off.
  Result<TrackV2> r = TrackV2::deserialize(array_of(29));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->has_lyric);
  EXPECT_TRUE(r->is_virtual_track);
}

TEST(TrackReadArray, ShortAndLongArraysFail) {
  // With 23 values position 23, isVirtualTrack, falls back to its default and position 24,
  // sourceFilePath, is the first without one, hence "length 24". With 22 values systemModifiedAt
  // at 22 is missing at once. An optional field can be absent in an object, but in an array it
  // needs at least a null.
  struct Case {
    std::size_t length;
    const char* error;
  } cases[] = {
      {23, "invalid length 24, expected struct TrackV2 with 30 elements"},
      {22, "invalid length 22, expected struct TrackV2 with 30 elements"},
      {0, "invalid length 0, expected struct TrackV2 with 30 elements"},
      {31, "trailing characters"},
  };
  for (const Case& c : cases) {
    Result<TrackV2> r = TrackV2::deserialize(array_of(c.length));
    ASSERT_FALSE(r.ok()) << c.length;
    EXPECT_THAT(r.error(), StartsWith(c.error)) << c.length;
  }
}

TEST(TrackWrite, AbsentOptionalsWriteExactlyTwelveMembers) {
  TrackV2 t = required_only_track();
  // Set here so that its absence from the text shows it is not written at all, rather than merely
  // unset.
  t.fingerprint = std::vector<std::uint32_t>{7};
  // Ten required members and the two flags, which are written even when false.
  EXPECT_EQ(serialize(t),
            R"({"id":"i","name":"n","relPath":"r","absPath":"a","size":1,"lastModified":2,)"
            R"("fileHash":"h","acoustId":"","source":"scanned","version":2,)"
            R"("isVirtualTrack":false,"hasLyric":false})");
}

// Although required, source and version come after the optional tags, because the order is that of
// the declaration. The record has a fingerprint, and the text has no trace of it.
TEST(TrackWrite, FullRecordInDeclarationOrder) {
  EXPECT_EQ(
      serialize(full_track()),
      R"({"id":"0123456789abcdef0123456789abcdef","name":"晴天.flac",)"
      R"("relPath":"周杰伦/叶惠美/晴天.flac","absPath":"/music/周杰伦/叶惠美/晴天.flac",)"
      R"("size":31457280,"lastModified":1700000000123,)"
      R"("fileHash":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",)"
      R"("acoustId":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",)"
      R"("duration":269.5,"format":"flac","bitrate":912,"title":"晴天","artist":"周杰伦",)"
      R"("album":"叶惠美","year":"2003","genre":"Pop","trackNumber":3,"country":"TW",)"
      R"("artistType":"person","artistGender":"male","source":"scanned","version":2,)"
      R"("systemModifiedAt":1700000000999,"isVirtualTrack":true,"sourceFilePath":"/music/a.flac",)"
      R"("cueFilePath":"/music/a.cue","trackIndex":4,"startTime":180.0,"endTime":240.25,)"
      R"("hasLyric":true})");
}

TEST(TrackWrite, NonFiniteTimesAreNullAndReadBackAbsent) {
  TrackV2 t = full_track();
  // JSON has no NaN or infinity. An optional time that holds one is written as null rather than
  // left out, and null reads as absent, so such a value does not survive the round trip.
  t.duration = std::numeric_limits<double>::quiet_NaN();
  t.start_time = std::numeric_limits<double>::infinity();
  t.end_time = -std::numeric_limits<double>::infinity();
  t.title = "a\"b\\c\n";
  const std::string text = serialize(t);
  EXPECT_THAT(text, HasSubstr(R"("duration":null,)"));
  EXPECT_THAT(text, HasSubstr(R"("startTime":null,"endTime":null,)"));
  // The quote, the backslash and the newline must each be escaped for the text to stay valid JSON.
  EXPECT_THAT(text, HasSubstr(R"("title":"a\"b\\c\n")"));
  Result<TrackV2> back = TrackV2::deserialize(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_FALSE(back->duration.has_value());
  EXPECT_FALSE(back->start_time.has_value());
  EXPECT_FALSE(back->end_time.has_value());
  EXPECT_EQ(back->title, "a\"b\\c\n");
}

TEST(TrackWrite, RoundTripLosesOnlyTheFingerprint) {
  TrackV2 t = full_track();
  Result<TrackV2> back = TrackV2::deserialize(serialize(t));
  ASSERT_TRUE(back.ok()) << back.error();
  // The one change made before comparing; every other field has to come back equal.
  t.fingerprint.reset();
  EXPECT_EQ(*back, t);
}

TEST(TrackValue, SameMembersAsTheWriterSortedByKey) {
  TrackV2 t = full_track();
  t.title.reset();
  t.duration = std::numeric_limits<double>::quiet_NaN();
  nlohmann::json v = t.to_value();
  EXPECT_FALSE(v.contains("title"));
  EXPECT_FALSE(v.contains("fingerprint"));
  EXPECT_TRUE(v["duration"].is_null());
  // The full record has 30 members and the title is gone, which leaves 29. The NaN duration still
  // counts, as a null member.
  EXPECT_EQ(v.size(), 29u);
  // The JSON object keeps its keys sorted, while the writer would begin with `id`.
  EXPECT_EQ(v.begin().key(), "absPath");
  EXPECT_EQ(v["startTime"], 180.0);
  // Both ways out hold the same members and values and differ only in order, also where a value
  // became null.
  EXPECT_EQ(nlohmann::json::parse(serialize(t)), v);
}

// The value form's text is that of the JSON value, keys in byte order, written without building
// the value: for a full record, a sparse one and non-finite times.
TEST(TrackValue, ValueFormTextIsTheValuesText) {
  // The absent fields lie at different places in the sorted order, so a comma or key written for a
  // member that is not there would show.
  TrackV2 sparse = full_track();
  sparse.title.reset();
  sparse.bitrate.reset();
  sparse.cue_file_path.reset();
  TrackV2 odd = full_track();
  odd.duration = std::numeric_limits<double>::quiet_NaN();
  odd.end_time = std::numeric_limits<double>::infinity();
  odd.name = "a\"b\\c\n\x01";
  for (const TrackV2& t : {full_track(), sparse, odd}) {
    std::string text;
    t.serialize_value_form(text);
    // The text of the built JSON value is the reference. A field added to only one of the two
    // functions fails here, provided full_track sets it.
    EXPECT_EQ(text, json::write_text(t.to_value()));
  }
  std::string text;
  full_track().serialize_value_form(text);
  // The two checks below compare with literal text, so they hold the key order even if both
  // functions changed together.
  EXPECT_THAT(text, StartsWith(R"({"absPath":"/music/周杰伦/叶惠美/晴天.flac","acoustId":")"));
  EXPECT_THAT(text,
              HasSubstr(R"("startTime":180.0,"systemModifiedAt":1700000000999,"title":"晴天",)"));
}

TEST(TrackClone, CopiesTheFingerprintIndependently) {
  TrackV2 t = full_track();
  TrackV2 copy = t.clone();
  EXPECT_EQ(copy, t);
  // Were the numbers shared between the two records, this fourth one would turn up in `t` as well.
  copy.fingerprint->push_back(4);
  copy.title = "changed";
  EXPECT_EQ(t.fingerprint->size(), 3u);
  EXPECT_EQ(t.title, "晴天");
}

}  // namespace
}  // namespace vedided::library
