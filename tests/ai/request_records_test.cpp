// Reading the AI commands' arguments from in-memory values and the bodies built from them.
#include "ai/request_records.h"

#include <gtest/gtest.h>

#include <string>

#include "common/json/json.h"

namespace vedided::ai {
namespace {

using Json = nlohmann::json;

// Nested braces choose the JSON type: a list made up of two-item lists that each start with a
// string becomes an object, and other lists become arrays. So request_with({"x"}) gives songs the
// value ["x"], one song that is a string. The empty tags array is there because a request without
// tags is refused, which would hide the fault a case is after.
Json request_with(Json songs) { return {{"songs", std::move(songs)}, {"tags", Json::array()}}; }

struct RefusedCase {
  const char* what;
  Json value;
  const char* message;
};

TEST(AIRequestReader, RefusalsNameTheFirstFault) {
  // Two rows pin the order of checks. With neither field present it is `songs` that is reported,
  // and a wrong value in examples is reported ahead of the absent `tags`, so values that are
  // present are read before absent fields are looked for.
  const RefusedCase cases[] = {
      {"examples null",
       {{"songs", Json::array()}, {"tags", Json::array()}, {"examples", nullptr}},
       "invalid type: null, expected a sequence"},
      {"existingTags null",
       request_with({{{"id", "1"}, {"filePath", "f"}, {"existingTags", nullptr}}}),
       "invalid type: null, expected a sequence"},
      {"numeric id", request_with({{{"id", 5}, {"filePath", "f"}}}),
       "invalid type: integer `5`, expected a string"},
      {"no songs nor tags", Json::object(), "missing field `songs`"},
      {"bad example before missing tags",
       {{"songs", Json::array()}, {"examples", {"x"}}},
       "invalid type: string \"x\", expected struct AIExample"},
      {"example tags as array",
       {{"songs", Json::array()},
        {"tags", Json::array()},
        {"examples", {{{"title", "t"}, {"tags", Json::array()}}}}},
       "invalid type: sequence, expected a map"},
      {"song as string", request_with({"x"}),
       "invalid type: string \"x\", expected struct AISongInput"},
      {"not a record", 7, "invalid type: integer `7`, expected struct AIRequest"},
      {"tag names not strings",
       {{"songs", Json::array()}, {"tags", {{{"groupName", "g"}, {"tags", {1}}}}}},
       "invalid type: integer `1`, expected a string"},
      {"song array too short", request_with({{"1", "f", nullptr, nullptr}}),
       "invalid length 4, expected struct AISongInput with 8 elements"},
      {"song array too long",
       request_with({{"1", "f", nullptr, nullptr, nullptr, Json::array(), nullptr, nullptr, 1}}),
       "invalid length 9, expected fewer elements in array"},
  };
  for (const RefusedCase& c : cases) {
    Result<AIRequest> r = AIRequest::deserialize(c.value);
    // An ASSERT leaves the test at once, so error() is not read from a result that succeeded, and
    // rows after the failing one do not run.
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.message) << c.what;
  }
}

TEST(AIRequestReader, TranslationRequest) {
  Result<AITranslateLyricRequest> ok =
      AITranslateLyricRequest::deserialize({{"lyricText", ""}, {"targetLanguage", "英语"}});
  ASSERT_TRUE(ok.ok()) << ok.error();
  // The reader takes camelCase keys while the body for the service uses snake_case ones. An empty
  // lyric is accepted and sent on as an empty string.
  EXPECT_EQ(json::write_value(ai_translate_body(*ok)),
            R"({"lyric_text":"","target_language":"英语"})");
  Result<AITranslateLyricRequest> missing =
      AITranslateLyricRequest::deserialize({{"lyricText", "x"}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "missing field `targetLanguage`");
  // These braces hold two plain strings, not pairs, so the value is the array ["a","b"], read by
  // position: lyricText first, targetLanguage second.
  Result<AITranslateLyricRequest> positional = AITranslateLyricRequest::deserialize({"a", "b"});
  ASSERT_TRUE(positional.ok());
  EXPECT_EQ(positional->target_language, "b");
  EXPECT_EQ(AITranslateLyricRequest::deserialize("x").error(),
            "invalid type: string \"x\", expected struct AITranslateLyricRequest");
}

TEST(AITaggingBody, SortedCompactWithDefaultsAndNulls) {
  // Song "2" goes in ahead of song "1" and must come out first: object keys are sorted in the
  // body, but arrays keep their order. The first song also shows that an empty title stays ""
  // while absent fields become null, and that acoustId is accepted but left out of the body.
  Json songs = Json::array();
  songs.push_back({{"id", "2"}, {"filePath", "b.mp3"}, {"title", ""}, {"acoustId", "x"}});
  songs.push_back({{"id", "1"},
                   {"filePath", "a.mp3"},
                   {"title", nullptr},
                   {"artist", "A\"\\"},
                   {"existingTags", {"t"}},
                   {"lyrics", "l\n"},
                   {"webInfo", "歌"}});
  Json value = {{"songs", songs},
                {"tags", {{{"groupName", "g"}, {"tags", {"x", "y"}}}}},
                {"examples",
                 {{{"title", "t"}, {"tags", {{"b", {"1"}}, {"a", Json::array()}}}},
                  {{"title", "u"}, {"artist", "v"}, {"tags", Json::object()}}}}};
  Result<AIRequest> r = AIRequest::deserialize(value);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(json::write_value(ai_tagging_body(*r)),
            R"({"examples":[{"artist":null,"tags":{"a":[],"b":["1"]},"title":"t"},)"
            R"({"artist":"v","tags":{},"title":"u"}],)"
            R"("songs":[{"album":null,"artist":null,"existingTags":[],"filePath":"b.mp3","id":"2",)"
            R"("lyrics":null,"title":"","webInfo":null},)"
            R"({"album":null,"artist":"A\"\\","existingTags":["t"],"filePath":"a.mp3","id":"1",)"
            R"("lyrics":"l\n","title":null,"webInfo":"歌"}],)"
            R"("tags":[{"description":null,"groupName":"g","tags":["x","y"]}]})");
}

TEST(AITaggingBody, EmptyRequestAndPositionalForms) {
  Result<AIRequest> empty = AIRequest::deserialize(request_with(Json::array()));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(json::write_value(ai_tagging_body(*empty)), R"({"examples":[],"songs":[],"tags":[]})");
  // Trailing defaulted fields may be left off the positional forms.
  Json song = Json::array({"1", "f", "t", nullptr, "al"});
  Json group = Json::array({"g", Json::array({"x"})});
  // Json::array is spelled out because {group} would turn ["g",["x"]], a pair that starts with a
  // string, into the object {"g":["x"]}. The outer array holds songs and tags and leaves off
  // examples.
  Result<AIRequest> positional =
      AIRequest::deserialize(Json::array({Json::array({song}), Json::array({group})}));
  ASSERT_TRUE(positional.ok()) << positional.error();
  // Five of the eight song elements are enough, the fifth being album. Four are refused with
  // "invalid length 4" in the test above.
  EXPECT_EQ(positional->songs[0].album, "al");
  EXPECT_FALSE(positional->songs[0].lyrics.has_value());
  EXPECT_FALSE(positional->tags[0].description.has_value());
}

}  // namespace
}  // namespace vedided::ai
