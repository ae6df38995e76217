// Enumerations as JSON strings: both reading forms, the refusal texts from text and from values,
// and enumerations inside records and lists.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/json.h"

namespace vedided::json {
namespace {

// The values run from 0 without gaps in the order of kMoodNames: kDark is 2 and kMoodNames[2] is
// "dark". A mood added here needs its name at the same place there.
enum class Mood : std::uint8_t { kCalm, kBright, kDark };
// Used as a template argument, so it must be a constant with static storage. Its order is also the
// order in which the refusal text lists the names.
inline constexpr std::array<std::string_view, 3> kMoodNames = {"calm", "bright", "dark"};

}  // namespace

// The unnamed namespace is closed around this because a specialization has to stand in a namespace
// that encloses the template. It must also come before the first use of Codec<Mood>, which is in
// Song.
template <>
struct Codec<Mood> : EnumCodec<Mood, kMoodNames> {};

namespace {

struct Song {
  std::string title;
  Mood mood = Mood::kCalm;
  std::vector<Mood> moods;

  // Lets the tests compare whole records, the list included.
  bool operator==(const Song&) const = default;
  // Built on the first call and shared by later ones, so the returned reference stays good. The
  // order of the fields here is the order in which they are written.
  static const Record& json_record() {
    static const Record r("Song", {field<&Song::title>("title"), field<&Song::mood>("mood"),
                                   field<&Song::moods>("moods", kDefaulted)});
    return r;
  }
};

TEST(JsonEnum, WritesAndReadsEveryName) {
  const std::pair<Mood, const char*> all[] = {
      {Mood::kCalm, "calm"}, {Mood::kBright, "bright"}, {Mood::kDark, "dark"}};
  for (const auto& [mood, name] : all) {
    const std::string quoted = "\"" + std::string(name) + "\"";
    EXPECT_EQ(write_text(mood), quoted);
    EXPECT_EQ(to_value(mood), name);
    // The second text is the map form, a single name with null under it, with spaces around its
    // parts.
    for (const std::string& text : {quoted, " {\"" + std::string(name) + "\" : null} "}) {
      auto read = read_text<Mood>(text);
      ASSERT_TRUE(read.ok()) << text << ": " << read.error();
      EXPECT_EQ(*read, mood);
      auto value = read_value<Mood>(nlohmann::json::parse(text));
      ASSERT_TRUE(value.ok()) << text << ": " << value.error();
      EXPECT_EQ(*value, mood);
    }
  }
}

struct Refusal {
  const char* input;
  // Must outlive the tests, as the struct keeps bare pointers.
  const char* error;  // from a value; from text the same with the position
  const char* position;
};

// Starts with the backtick that closes the refused name, so a message is put together as "unknown
// variant `x" followed by this.
constexpr const char* kExpected = "`, expected one of `calm`, `bright`, `dark`";

class JsonEnumRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(JsonEnumRefusal, SameWordsFromTextAndValue) {
  const Refusal& c = GetParam();
  // The input has to be well-formed JSON, since nlohmann's parse throws on anything else; each
  // refusal is therefore about the type or the name.
  auto value = read_value<Mood>(nlohmann::json::parse(c.input));
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.error(), c.error);
  auto text = read_text<Mood>(c.input);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), std::string(c.error) + c.position);
}

// Named constants, because the rows below keep their c_str() pointers and a temporary string would
// be gone before the tests run.
const std::string kCalmCapital = std::string("unknown variant `Calm") + kExpected;
const std::string kEmpty = std::string("unknown variant `") + kExpected;
const std::string kUnknownKey = std::string("unknown variant `x") + kExpected;

// The columns show how far the reader had gone. A list in place of the enumeration is refused
// before its bracket is taken, at column 0, while a list under a name is first read to its end: in
// `{"calm":[1,{"a":[]}]}` that is column 20. A second key is refused at its closing quote, before
// its value.
INSTANTIATE_TEST_SUITE_P(
    Json, JsonEnumRefusal,
    ::testing::Values(
        Refusal{R"("Calm")", kCalmCapital.c_str(), " at line 1 column 6"},
        Refusal{R"("")", kEmpty.c_str(), " at line 1 column 2"},
        Refusal{"3", "invalid type: integer `3`, expected string or map", " at line 1 column 1"},
        Refusal{"-1.5", "invalid type: floating point `-1.5`, expected string or map",
                " at line 1 column 4"},
        Refusal{"null", "invalid type: null, expected string or map", " at line 1 column 4"},
        Refusal{R"(["calm"])", "invalid type: sequence, expected string or map",
                " at line 1 column 0"},
        Refusal{"{}", "invalid value: map, expected map with a single key", " at line 1 column 1"},
        // Too many keys is judged first, even when the first key is no name at all.
        Refusal{R"({"x":null,"calm":null})", "invalid value: map, expected map with a single key",
                " at line 1 column 16"},
        Refusal{R"({"calm":null,"dark":null})",
                "invalid value: map, expected map with a single key", " at line 1 column 19"},
        // The name is judged before the value under it.
        Refusal{R"({"x":1})", kUnknownKey.c_str(), " at line 1 column 6"},
        Refusal{R"({"calm":1})", "invalid type: integer `1`, expected unit", " at line 1 column 9"},
        Refusal{R"({"calm":"x"})", "invalid type: string \"x\", expected unit",
                " at line 1 column 11"},
        Refusal{R"({"calm":[1,{"a":[]}]})", "invalid type: sequence, expected unit",
                " at line 1 column 20"},
        Refusal{R"({"calm":{}})", "invalid type: map, expected unit", " at line 1 column 10"}));

TEST(JsonEnum, FieldsAndListsOfARecord) {
  const Song song{"s", Mood::kDark, {Mood::kBright, Mood::kCalm}};
  const std::string text = write_text(song);
  EXPECT_EQ(text, R"({"title":"s","mood":"dark","moods":["bright","calm"]})");
  auto back = read_text<Song>(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, song);
  auto mixed = read_text<Song>(R"({"title":"s","mood":{"bright":null},"moods":[{"dark":null}]})");
  ASSERT_TRUE(mixed.ok()) << mixed.error();
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(*mixed, (Song{"s", Mood::kBright, {Mood::kDark}}));
  // A failure inside the record keeps its place in the text and fails the whole record.
  EXPECT_EQ(read_text<Song>("{\"title\":\"s\",\n\"mood\":\"grey\"}").error(),
            "unknown variant `grey" + std::string(kExpected) + " at line 2 column 13");
  // Column 55 is the closing quote of "dark", the second key of the map in the list.
  EXPECT_EQ(
      read_text<Song>(R"({"title":"s","mood":"calm","moods":[{"calm":null,"dark":null}]})").error(),
      "invalid value: map, expected map with a single key at line 1 column 55");
}

}  // namespace
}  // namespace vedided::json
