/*
 * Pins the exact text returned by the two URL encoders and the status line formatter, mostly
 * through tables of input and expected output. Both encoders escape byte by byte, so one Chinese
 * character, three bytes in UTF-8, becomes three escapes.
 */
#include <gtest/gtest.h>

#include "common/http/status_text.h"
#include "common/http/url_encoding.h"

namespace vedided::http {
namespace {

TEST(PercentEncode, KeepsUnreservedAndEscapesEveryOtherByte) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"abcXYZ019-._~", "abcXYZ019-._~"},
      {"a b", "a%20b"},
      {"\"\\:+&=/?#%", "%22%5C%3A%2B%26%3D%2F%3F%23%25"},
      {"周杰伦", "%E5%91%A8%E6%9D%B0%E4%BC%A6"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
}

// A space turns into a plus here, so a literal plus has to become %2B or a decoder would read it
// as a space.
TEST(FormEncode, BlankIsPlusAndTildeIsEscaped) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"abc*-._", "abc*-._"},
      {"a b~", "a+b%7E"},
      {"\"\\+&=", "%22%5C%2B%26%3D"},
      {"晴天", "%E6%99%B4%E5%A4%A9"},
  };
  for (const Case& c : cases) EXPECT_EQ(form_encode(c.in), c.out) << c.in;
}

TEST(StatusText, RegisteredPhraseOrUnknown) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(429), "429 Too Many Requests");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  EXPECT_EQ(status_text(418), "418 I'm a teapot");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  EXPECT_EQ(status_text(299), "299 <unknown status code>");
}

}  // namespace
}  // namespace vedided::http
