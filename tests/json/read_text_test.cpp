/*
 * Checks what read_text makes of records, lists and maps, and the exact words and position when it
 * refuses. The InnerCases table covers one small record, each row read from a std::string and from
 * a bare view. The tests after it read the larger Sample with its defaults and at the limits of
 * its integers, then look at containers that hold or meet the wrong kind. The last two are about
 * depth: typed values count against a limit, skipped ones do not.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/json/json.h"
#include "json/sample_record.h"

namespace vedided::json {
namespace {

using testing::Inner;
using testing::kMinimal;
using testing::Sample;

struct Case {
  // Becomes the test's suffix, so it must be unique and without spaces or punctuation.
  const char* name;
  // A std::string so that a row can hold a NUL byte, as TrailingNul does by passing its length.
  std::string text;
  const char* error;  // nullptr: the read succeeds
};

class InnerCases : public ::testing::TestWithParam<Case> {};

TEST_P(InnerCases, ReadsOrFailsWithExactText) {
  const Case& c = GetParam();
  // A std::string (NUL-terminated, fast scan) and a bare view of the same bytes read alike.
  for (auto r : {read_text<Inner>(c.text), read_text<Inner>(std::string_view(c.text))}) {
    if (c.error == nullptr) {
      EXPECT_TRUE(r.ok()) << r.error();
    } else {
      // ASSERT keeps the next line from asking a successful read for its error.
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Json, InnerCases,
    ::testing::Values(
        Case{"Empty", "{}", "missing field `name` at line 1 column 1"},
        Case{"Duplicate", R"({"name":"x","name":"y"})",
             "duplicate field `name` at line 1 column 18"},
        Case{"DuplicateAfterNull", R"({"color":null,"name":"x","color":"r"})",
             "duplicate field `color` at line 1 column 32"},
        Case{"UnknownTwice", R"({"zz":1,"name":"x","zz":{"a":[1,{"b":null}]}})", nullptr},
        Case{"WrongCaseKey", R"({"Name":"x"})", "missing field `name` at line 1 column 11"},
        Case{"TextGivenNumber", R"({"name":5})",
             "invalid type: integer `5`, expected a string at line 1 column 9"},
        Case{"TextGivenNull", R"({"name":null})",
             "invalid type: null, expected a string at line 1 column 12"},
        Case{"TextGivenList", R"({"name":[1]})",
             "invalid type: sequence, expected a string at line 1 column 8"},
        Case{"FlagNull", R"({"name":"x","on":null})",
             "invalid type: null, expected a boolean at line 1 column 21"},
        Case{"FlagNumber", R"({"name":"x","on":1})",
             "invalid type: integer `1`, expected a boolean at line 1 column 18"},
        Case{"OptionalNull", R"({"name":"x","color":null})", nullptr},
        Case{"BadValueBeforeMissingKey", R"({"on":"yes"})",
             "invalid type: string \"yes\", expected a boolean at line 1 column 11"},
        Case{"NotAnObject", R"("x")",
             "invalid type: string \"x\", expected struct Inner at line 1 column 3"},
        Case{"NullRecord", "null", "invalid type: null, expected struct Inner at line 1 column 4"},
        Case{"FloatRecord", "1.5",
             "invalid type: floating point `1.5`, expected struct Inner at line 1 column 3"},
        Case{"ArrayOne", R"(["x"])", nullptr}, Case{"ArrayFull", R"(["x",null,true])", nullptr},
        Case{"ArrayEmpty", "[]",
             "invalid length 0, expected struct Inner with 3 elements at line 1 column 1"},
        Case{"ArrayTooLong", R"(["x",null,true,1])", "trailing characters at line 1 column 16"},
        Case{"ArrayTooLongSpaced", "[\"x\", null, true,\n  {\"a\":1}]",
             "trailing characters at line 2 column 3"},
        Case{"TrailingText", R"({"name":"x"} x)", "trailing characters at line 1 column 14"},
        Case{"TrailingNul", std::string("{\"name\":\"x\"}\0", 13),
             "trailing characters at line 1 column 13"},
        Case{"TrailingWhitespace", "  {\"name\":\"x\"}\r\n\t ", nullptr},
        Case{"ByteOrderMark", "\xEF\xBB\xBF{\"name\":\"x\"}", "expected value at line 1 column 1"},
        Case{"EmptyText", "", "EOF while parsing a value at line 1 column 0"},
        Case{"OnlySpace", "  \n ", "EOF while parsing a value at line 2 column 1"},
        Case{"Unclosed", R"({"name":"x")", "EOF while parsing an object at line 1 column 11"},
        Case{"UnclosedString", R"({"name":"x)", "EOF while parsing a string at line 1 column 10"},
        Case{"TrailingComma", R"({"name":"x",})", "trailing comma at line 1 column 13"},
        Case{"MissingColon", R"({"name" "x"})", "expected `:` at line 1 column 9"},
        Case{"MissingComma", R"({"name":"x" "on":true})",
             "expected `,` or `}` at line 1 column 13"},
        Case{"KeyNotString", R"({name:"x"})", "key must be a string at line 1 column 2"},
        Case{"BadEscape", R"({"name":"\q"})", "invalid escape at line 1 column 10"},
        Case{
            "RawControl", "{\"name\":\"a\x01\"}",
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
        Case{"InvalidUtf8", "{\"name\":\"a\xC3\x28\"}",
             "invalid unicode code point at line 1 column 11"},
        Case{"MultiLine", "{\n  \"name\": 5\n}",
             "invalid type: integer `5`, expected a string at line 2 column 11"},
        Case{"MissingOnLaterLine", "{\n  \"on\": true\n}",
             "missing field `name` at line 3 column 0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonReadText, RecordValuesAndDefaults) {
  auto r = read_text<Inner>(R"({"zz":[1,2],"name":"a\u00e9\n\"","color":"","on":true})");
  ASSERT_TRUE(r.ok()) << r.error();
  // The escape for U+00E9 becomes its two UTF-8 bytes, C3 A9.
  EXPECT_EQ(r->name, "a\xC3\xA9\n\"");
  EXPECT_EQ(r->color, std::optional<std::string>(""));  // an empty text stays a text
  EXPECT_TRUE(r->on);

  auto d = read_text<Inner>(R"({"name":"b"})");
  ASSERT_TRUE(d.ok());
  // An absent key leaves the optional empty, which is different from the empty text read above.
  EXPECT_EQ(d->color, std::nullopt);
  EXPECT_FALSE(d->on);
}

TEST(JsonReadText, MinimalSampleTakesDefaults) {
  auto r = read_text<Sample>(kMinimal);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->id, "a");
  EXPECT_EQ(r->title, std::nullopt);
  EXPECT_EQ(r->order, -3);
  EXPECT_EQ(r->duration, std::nullopt);
  EXPECT_FALSE(r->enabled);
  EXPECT_TRUE(r->items.empty());
  EXPECT_TRUE(r->groups.empty());
  EXPECT_EQ(r->extra, std::nullopt);
}

// Sets the members in an order far from the usual, mixes the object and list forms of Inner, and
// repeats a map key, all in one text.
TEST(JsonReadText, FullSampleInAnyKeyOrder) {
  const std::string text = R"({
    "extra": {"k": [1, -2, 2.5, "s", null, true, {"z": {}}]},
    "stories": {"t1": "once", "t2": ""},
    "groups": {"mood": ["calm", "warm"], "empty": [], "mood": ["later"]},
    "labels": ["x", "y"],
    "items": [{"name": "i1", "on": true}, ["i2", "red"]],
    "inner": ["n", null],
    "enabled": true,
    "duration": 215,
    "port": 65535,
    "version": -2147483648,
    "order": -9223372036854775808,
    "size": 18446744073709551615,
    "count": 4294967295,
    "title": "T",
    "id": "a",
    "fingerprint": [1, 2, 3]
  })";
  auto r = read_text<Sample>(text);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->title, "T");
  // These integers sit at the ends of their ranges, so a detour through a narrower or signed type
  // would show. A detour through double would too: 18446744073709551615 has no double of its own
  // and would round up to 2^64.
  EXPECT_EQ(r->count, 4294967295u);
  EXPECT_EQ(r->size, 18446744073709551615u);
  EXPECT_EQ(r->order, INT64_MIN);
  EXPECT_EQ(r->version, INT32_MIN);
  EXPECT_EQ(r->port, 65535);
  // The text has the integer 215, which a floating-point field accepts.
  EXPECT_EQ(r->duration, 215.0);
  EXPECT_TRUE(r->enabled);
  // The list form stops after `color`, so `on` keeps its default of false.
  EXPECT_EQ(r->inner, (Inner{"n", std::nullopt, false}));
  // ASSERT, because the lines below index the list without a check.
  ASSERT_EQ(r->items.size(), 2u);
  EXPECT_EQ(r->items[0], (Inner{"i1", std::nullopt, true}));
  EXPECT_EQ(r->items[1], (Inner{"i2", "red", false}));
  EXPECT_EQ(r->labels, (std::vector<std::string>{"x", "y"}));
  // A map key given twice keeps the later value.
  EXPECT_EQ(r->groups.at("mood"), (std::vector<std::string>{"later"}));
  EXPECT_TRUE(r->groups.at("empty").empty());
  EXPECT_EQ(r->stories.at("t2"), "");
  ASSERT_TRUE(r->extra.has_value());
  EXPECT_EQ(*r->extra, nlohmann::json::parse(R"({"k":[1,-2,2.5,"s",null,true,{"z":{}}]})"));
  // nlohmann compares numbers by value across kinds, so 1 and 1.0 are equal to it. The comparison
  // above can't tell how a number was stored, and the kinds are checked on their own.
  EXPECT_TRUE((*r->extra)["k"][0].is_number_unsigned());
  EXPECT_TRUE((*r->extra)["k"][2].is_number_float());
}

TEST(JsonReadText, OneBadElementFailsTheWholeList) {
  // The misspelt `nam` is skipped as an unknown key, so the third element fails for its missing
  // `name`. Column 37 is the last byte before that element's brace, counted in the whole text and
  // not from the element.
  auto r = read_text<std::vector<Inner>>(R"([{"name":"a"},{"name":"b"},{"nam":"c"}])");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "missing field `name` at line 1 column 37");
  auto s = read_text<std::vector<std::string>>(R"(["a",7])");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "invalid type: integer `7`, expected a string at line 1 column 6");
}

TEST(JsonReadText, ContainersRefuseOtherKinds) {
  using Groups = std::map<std::string, std::vector<std::string>>;
  // A list or map of the wrong kind is refused before its bracket is taken, hence column 0, while
  // a null is read through to column 4.
  EXPECT_EQ(read_text<Groups>("[]").error(),
            "invalid type: sequence, expected a map at line 1 column 0");
  EXPECT_EQ(read_text<Groups>("null").error(),
            "invalid type: null, expected a map at line 1 column 4");
  EXPECT_EQ(read_text<std::vector<int>>("{}").error(),
            "invalid type: map, expected a sequence at line 1 column 0");
  // The text is the six bytes `"a\tb"`, with a backslash and a t. The message shows the string
  // with the tab escaped again, not as a raw tab.
  EXPECT_EQ(read_text<std::vector<int>>("\"a\\tb\"").error(),
            "invalid type: string \"a\\tb\", expected a sequence at line 1 column 6");
}

TEST(JsonReadText, TypedNestingIsLimitedSkippedNestingIsNot) {
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // 127 is the deepest nesting the default options allow; one more is refused at the bracket that
  // opens level 128.
  EXPECT_TRUE(read_text<nlohmann::json>(nested(127)).ok());
  auto deep = read_text<nlohmann::json>(nested(128));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 128");

  // An unknown key's value is skipped whatever its depth.
  const std::string text = "{\"zz\":" + nested(100000) + ",\"name\":\"x\"}";
  // With 100000 levels, a skip that called itself for each bracket would be likely to run out of
  // stack.
  auto r = read_text<Inner>(text);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->name, "x");
}

TEST(JsonReadText, DepthCountsFromTheOutermostValue) {
  // A list of records inside a record: 3 levels.
  ReadOptions two;
  // Two levels are enough for kMinimal by itself. The list put around it takes one of them, so
  // what is nested inside the Sample becomes the third level and is refused where it opens.
  two.max_depth = 2;
  EXPECT_TRUE(read_text<Sample>(kMinimal, two).ok());
  auto r = read_text<std::vector<Sample>>(std::string("[") + kMinimal + "]", two);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "recursion limit exceeded at line 1 column 71");
}

}  // namespace
}  // namespace vedided::json
