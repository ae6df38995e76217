/*
 * Checks the decoding of percent escapes and the splitting of a request target into a map of
 * parameters. The parser cuts at the first '?', then at each '&', then at the first '=' of a pair,
 * and keys and values come out decoded. A text whose decoded bytes are not valid UTF-8 is kept as
 * it was written.
 */
#include "shell/media/query.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vedided::media {
namespace {

TEST(PercentDecode, DecodesHexPairsAndKeepsEverythingElse) {
  // The expected text with a NUL is built with an explicit length, since a plain literal would
  // stop at "a".
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a%2Bb", "a+b"},
      {"a+b", "a+b"},  // '+' is not a space
      {"%zz", "%zz"},
      {"%2", "%2"},
      {"%", "%"},
      {"100%", "100%"},
      {"%%41", "%A"},  // decoding goes on after a lone '%'
      {"%4a%4A", "JJ"},
      {"%C3%A9t%C3%A9", "\xC3\xA9t\xC3\xA9"},
      {"%FF%FE", "%FF%FE"},      // not UTF-8: undecoded
      {"ok%20%C3", "ok%20%C3"},  // a torn sequence spoils the whole text
      {"%2Fmusic%2Fa.mp3", "/music/a.mp3"},
      {"a%00b", std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

TEST(ParseQueryParams, SplitsPairsAndTheLastWins) {
  using Map = std::map<std::string, std::string>;
  // A pair without '=' is dropped, while "path=" is kept with an empty value and "=v" with an
  // empty key.
  struct Case {
    std::string target;
    Map params;
  } cases[] = {
      {"/music", {}},
      {"/music?", {}},
      {"/music?path", {}},
      {"/music?path=", {{"path", ""}}},
      {"/music?path=a&path=b", {{"path", "b"}}},
      {"/music?path=a=b=c", {{"path", "a=b=c"}}},
      {"/music?x=1?y=2", {{"x", "1?y=2"}}},
      {"/music?a=1&&b=2&c", {{"a", "1"}, {"b", "2"}}},
      {"/music?p%61th=%2Fa", {{"path", "/a"}}},
      {"/music?%FF=1&k=%FF", {{"%FF", "1"}, {"k", "%FF"}}},
      {"/music?=v", {{"", "v"}}},
      {"/music?path=a+b%2Bc", {{"path", "a+b+c"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_query_params(c.target), c.params) << c.target;
}

}  // namespace
}  // namespace vedided::media
