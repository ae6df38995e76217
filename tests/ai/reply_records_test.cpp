// Reading the AI service's answers from text and writing the page's results.
#include "ai/reply_records.h"

#include <gtest/gtest.h>

#include <string>

#include "ai/song_id_text.h"

namespace vedided::ai {
namespace {

// Checks how the AI service's JSON answers are parsed and, for the full and translation forms,
// what they look like when written out again. Failures are mostly table-driven: a FailCase pairs
// an answer with the complete error text, including line and column, so a change in where the
// reader notices a problem also fails. The helpers nested and song_id build answers around one
// varying part, for the depth limit and for song ids.
struct FailCase {
  const char* text;
  const char* message;
};

TEST(AIReplyReader, FullFormFailures) {
  // Positions follow the reader's progress. A missing field is reported just before the closing
  // brace, so `{}` gives column 1, and a duplicate at the end of its second key. A struct may also
  // come as an array of its fields, which is why `[[],1]` fails only at the extra element in
  // column 5.
  const FailCase cases[] = {
      {R"({"songs":[{"id":"1","tags":{}}]})", "missing field `filePath` at line 1 column 29"},
      {R"({"songs":[{"id":"1","filePath":null,"tags":{}}]})",
       "invalid type: null, expected a string at line 1 column 35"},
      {R"({"songs":[{"id":5,"filePath":"f","tags":{}}]})",
       "invalid type: integer `5`, expected a string at line 1 column 17"},
      {R"({"songs":null})", "invalid type: null, expected a sequence at line 1 column 13"},
      {"{}", "missing field `songs` at line 1 column 1"},
      {R"({"songs":[],"songs":[]})", "duplicate field `songs` at line 1 column 19"},
      {R"({"songs":[{"id":"1","filePath":"f","tags":{},"tags":{}}]})",
       "duplicate field `tags` at line 1 column 51"},
      {R"({"songs":[{"id":"1","filePath":"f","tags":[]}]})",
       "invalid type: sequence, expected a map with string or array values at line 1 column 42"},
      {R"({"songs":[{"id":"1","filePath":"f","tags":"x"}]})",
       "invalid type: string \"x\", expected a map with string or array values at line 1 column "
       "45"},
      {R"({"songs":[{"id":"1","filePath":"f","tags":null}]})",
       "invalid type: null, expected a map with string or array values at line 1 column 46"},
      {R"({"songs":[]} x)", "trailing characters at line 1 column 14"},
      {R"([[],1])", "trailing characters at line 1 column 5"},
      {"[]",
       "invalid length 0, expected struct AIResponseFromWorker with 1 element at line 1 column 1"},
      {"true",
       "invalid type: boolean `true`, expected struct AIResponseFromWorker at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\n  \"songs\": [\n    {\"id\": \"1\"}\n  ]\n}",
       "missing field `filePath` at line 3 column 14"},
  };
  for (const FailCase& c : cases) {
    Result<AIResponseFromWorker> r = AIResponseFromWorker::deserialize(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
}

TEST(AIReplyReader, FullFormKeepsWhatCameAndDropsTheRest) {
  Result<AIResponseFromWorker> r = AIResponseFromWorker::deserialize(
      " \r\n\t{\"success\":true,\"songs\":[{\"id\":\"9\",\"filePath\":\"x/"
      "y.mp3\",\"reasons\":{\"a\":[1,"
      "{\"b\":null}]},\"confidence\":0.5,\"tags\":{\"风格\":[\"流行\",3,null,[\"z\"],\"摇滚\"],"
      "\"情绪\":\"欢快\",\"n\":5,\"o\":{},\"d\":[\"1\"],\"d\":[\"2\"]}}]}\n ");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->songs.size(), 1u);
  EXPECT_EQ(r->songs[0].file_path, "x/y.mp3");
  // Tag values are normalised to lists of strings: a lone string becomes a list of one, non-string
  // elements are dropped, and a number or object leaves an empty list. A repeated tag keeps its
  // last value, unlike a repeated struct field, which is an error. Tags come out in byte order of
  // their names, and unknown members disappear.
  EXPECT_EQ(r->serialize(),
            R"({"songs":[{"id":"9","filePath":"x/y.mp3","tags":{"d":["2"],"n":[],"o":[],)"
            R"("情绪":["欢快"],"风格":["流行","摇滚"]}}]})");
  Result<AIResponseFromWorker> empty = AIResponseFromWorker::deserialize(R"({"songs":[]})");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->serialize(), R"({"songs":[]})");
}

TEST(AIReplyReader, SimpleForm) {
  // The second song is given as an array, with id first and tags second. Numeric ids become text
  // that keeps the fraction, so 12 and 12.0 stay different, and an empty id is accepted.
  Result<AIResponseSimple> r = AIResponseSimple::deserialize(
      R"({"songs":[{"id":12,"filePath":"dropped","tags":{"g":"t"}},[12.0,{}],{"id":"","tags":{}}]})");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->songs.size(), 3u);
  EXPECT_EQ(r->songs[0].id, "12");
  EXPECT_EQ(r->songs[0].tags.at("g"), std::vector<std::string>{"t"});
  EXPECT_EQ(r->songs[1].id, "12.0");
  EXPECT_EQ(r->songs[2].id, "");

  // A wrong id is read to its end before it is refused: `[1,[2]]` fills columns 17 to 23, and the
  // error names column 23.
  const FailCase cases[] = {
      {R"({"songs":[{"id":true,"tags":{}}]})", "id must be number or string at line 1 column 20"},
      {R"({"songs":[{"id":null,"tags":{}}]})", "id must be number or string at line 1 column 20"},
      {R"({"songs":[{"id":[1,[2]],"tags":{}}]})",
       "id must be number or string at line 1 column 23"},
      {R"({"songs":[{"id":{"a":1},"tags":{}}]})",
       "id must be number or string at line 1 column 23"},
      {R"({"songs":[[1]]})",
       "invalid length 1, expected struct AISongOutputSimple with 2 elements at line 1 column 12"},
      {R"({"songs":[[1,{},2]]})", "trailing characters at line 1 column 17"},
  };
  for (const FailCase& c : cases) {
    Result<AIResponseSimple> f = AIResponseSimple::deserialize(c.text);
    ASSERT_FALSE(f.ok()) << c.text;
    EXPECT_EQ(f.error(), c.message) << c.text;
  }
}

TEST(AIReplyReader, Translation) {
  Result<AITranslateLyricResponse> r =
      AITranslateLyricResponse::deserialize(R"({"x":1,"translated_text":"[00:01.00]你好"})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->serialize(), R"({"translated_text":"[00:01.00]你好"})");
  // The camel-case key counts as an unknown member and is skipped, so the failure is a missing
  // field at the end of the object.
  EXPECT_EQ(AITranslateLyricResponse::deserialize(R"({"translatedText":""})").error(),
            "missing field `translated_text` at line 1 column 20");
  EXPECT_EQ(AITranslateLyricResponse::deserialize(R"({"translated_text":null})").error(),
            "invalid type: null, expected a string at line 1 column 23");
}

// Wraps inner in depth pairs of brackets: a depth of 2 around `1` gives `[[1]]`.
std::string nested(std::size_t depth, const char* inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(AIReplyReader, DepthLimitCountsReadValuesOnly) {
  // Root object, songs array, song object, tags map, list: 5 levels; a list element nested 122
  // deeper reaches 127.
  auto with_element = [](std::size_t depth) {
    return R"({"songs":[{"id":"1","filePath":"f","tags":{"g":[)" + nested(depth) + "]}}]}";
  };
  EXPECT_TRUE(AIResponseFromWorker::deserialize(with_element(122)).ok());
  // One level more reaches 128 and is refused. Only the first 24 characters, the length of the
  // phrase, are compared, so the position is left open.
  Result<AIResponseFromWorker> deep = AIResponseFromWorker::deserialize(with_element(123));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().substr(0, 24), "recursion limit exceeded");
  // A skipped member may be as deep as it likes.
  std::string skipped = R"({"songs":[],"x":)" + nested(1000000) + "}";
  // A skip that recursed once per level would risk exhausting the stack on a million nested
  // arrays.
  EXPECT_TRUE(AIResponseFromWorker::deserialize(skipped).ok());
}

// The simple answer's song id, as the reader of the answer takes it.
Result<std::string> song_id(const std::string& id) {
  // The id is inserted as raw JSON without quotes, so the reader sees the number exactly as
  // spelled. It starts at column 17, which is why `false` is reported at column 21.
  Result<AISongOutputSimple> song =
      AISongOutputSimple::deserialize(R"({"tags":{},"id":)" + id + "}");
  if (!song) return std::move(song).take_error();
  return song->id;
}

TEST(AIReplyReader, SimpleAnswerTagMapAndSongId) {
  Result<AISongOutputSimple> song =
      AISongOutputSimple::deserialize(R"({"id":1,"tags":{"a":"x","b":[true,"y"],"a":["z"]}})");
  ASSERT_TRUE(song.ok()) << song.error();
  EXPECT_EQ(song->tags.at("a"), std::vector<std::string>{"z"});
  EXPECT_EQ(song->tags.at("b"), std::vector<std::string>{"y"});
  // The exponent gains a plus sign, so the text follows the parsed number and not the spelling in
  // the answer.
  EXPECT_EQ(song_id("1e16").value(), "1e+16");
  EXPECT_EQ(song_id("false").error(), "id must be number or string at line 1 column 21");
}

// Integers that fit 64 bits, signed or unsigned, keep their digits; one step beyond, as with
// 18446744073709551616, they turn into doubles and lose precision. Doubles are written out up to
// 1e15 and down to 0.00001, with an exponent outside that range, and whole ones keep `.0`. A `-0`
// becomes `-0.0` because an integer cannot hold the sign.
TEST(SongIdText, NumbersAsTheServiceWroteThem) {
  struct Case {
    const char* number;
    const char* text;
  } cases[] = {{"42", "42"},
               {"-7", "-7"},
               {"42.0", "42.0"},
               {"2.5", "2.5"},
               {"1e3", "1000.0"},
               {"1e15", "1000000000000000.0"},
               {"1e16", "1e+16"},
               {"0.00001", "0.00001"},
               {"0.000001", "1e-6"},
               {"-0", "-0.0"},
               {"0.0", "0.0"},
               {"18446744073709551615", "18446744073709551615"},
               {"18446744073709551616", "1.8446744073709552e+19"},
               {"-9223372036854775808", "-9223372036854775808"},
               {"-9223372036854775809", "-9.223372036854776e+18"},
               {"123.456e-10", "1.23456e-8"},
               {"-1.5e300", "-1.5e+300"}};
  for (const Case& c : cases) {
    Result<std::string> id = song_id(c.number);
    ASSERT_TRUE(id.ok()) << c.number << ": " << id.error();
    EXPECT_EQ(*id, c.text) << c.number;
  }
}

}  // namespace
}  // namespace vedided::ai
