/*
 * Checks the text helpers by feeding them literal bytes or code points and comparing the results
 * with literals, so the tests share no state and can run in any order. Trimming, digit tests and
 * lower casing follow Unicode, while the ascii_ comparisons fold just the letters A to Z.
 * Ill-formed UTF-8 is handled differently by helper: trimming keeps the bytes, lossy_utf8 and
 * escape_controls put U+FFFD in their place, and is_valid_utf8 rejects the text.
 */
#include "common/text.h"

#include <gtest/gtest.h>

namespace vedided::text {
namespace {

TEST(Text, TrimUsesUnicodeWhiteSpace) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"  a b  ", "a b"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\u3000/music\u3000", "/music"},  // ideographic space
      {"\u00a0\u2000\u200a\u2028\u2029\u202f\u205f\u1680\u0085x", "x"},
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero width space is not White_Space
      {"\ufeffx", "\ufeffx"},              // nor is the byte-order mark
      {"   ", ""},
      {"\xff x \xff", "\xff x \xff"},  // invalid bytes are kept
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(Text, WhiteSpaceHasTwentyFiveCodePoints) {
  int count = 0;
  // Covers the whole range up to U+10FFFF, surrogates included, so an extra or lost code point
  // shows even if no trim row names it.
  for (char32_t c = 0; c < 0x110000; ++c) count += is_white_space(c) ? 1 : 0;
  EXPECT_EQ(count, 25);
}

TEST(Text, DecimalDigitsOfEveryScript) {
  // The cast prints the code point as a number, since C++20 deletes stream output of char32_t to
  // narrow streams.
  for (char32_t c : {U'0', U'9', U'\uff10', U'\u0660', U'\u0966', U'\U0001D7CE'}) {
    EXPECT_TRUE(is_decimal_digit(c)) << static_cast<uint32_t>(c);
  }
  // Superscripts, circled and CJK numerals, and letters are no decimal digits.
  for (char32_t c : {U'a', U'\u00b2', U'\u2460', U'\u4e00', U'\u2167', U':', U'\ufffd'}) {
    EXPECT_FALSE(is_decimal_digit(c)) << static_cast<uint32_t>(c);
  }
}

TEST(Text, LowerCasingIsFullUnicode) {
  EXPECT_EQ(to_lower("ABC Déjà VU"), "abc déjà vu");
  // The same capital gives σ at the start and ς at the end, so a mapping that looks at one
  // character at a time would fail here.
  EXPECT_EQ(to_lower("ΣΑΣ"), "σας");  // final sigma
  // One code point becomes two, and two bytes become three: the result can be longer than the
  // input.
  EXPECT_EQ(to_lower("İ"), "i\u0307");
  EXPECT_EQ(to_lower("周杰伦 JAY"), "周杰伦 jay");
}

TEST(Text, LossyUtf8ReplacesIllFormedBytes) {
  // The literals are split because a hex escape takes every hex digit after it, so \xffb would be
  // read as one escape.
  EXPECT_EQ(lossy_utf8("a\xff"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(lossy_utf8("\xE4\xB8"), "\xEF\xBF\xBD");  // a cut sequence: one replacement
  EXPECT_EQ(lossy_utf8("\xE4\xB8\xAD"), "\xE4\xB8\xAD");
}

TEST(Text, Utf8Validation) {
  EXPECT_TRUE(is_valid_utf8("周杰伦 abc"));
  // An overlong form: two bytes that would decode to U+002F, which UTF-8 must write as one byte.
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));
  EXPECT_FALSE(is_valid_utf8("abc\xe4\xb8"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a surrogate
}

TEST(QuotedForm, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(quoted_form("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(quoted_form("x\ny\rz\t"), "\"x\\ny\\rz\\t\"");
  // The explicit length keeps the NUL in the view; a plain C string would end before it.
  EXPECT_EQ(quoted_form(std::string_view("\x01\x7f\0", 3)), "\"\\u{1}\\u{7f}\\0\"");
  EXPECT_EQ(quoted_form("你好 é"), "\"你好 é\"");
}

// Quotes and backslashes stay as they are, unlike in quoted_form, so the output cannot be turned
// back: an escaped newline looks like a backslash followed by n.
TEST(EscapeControls, EscapesControlsOnlyAndKeepsTheRest) {
  struct Case {
    std::string_view in;
    std::string out;
  } cases[] = {
      {"plain /path/a b.mp3", "plain /path/a b.mp3"},
      {"/music?path=/a\nb", "/music?path=/a\\nb"},  // a decoded %0A cannot split a line
      {"x\r\n[music-server] forged", "x\\r\\n[music-server] forged"},
      {std::string_view("\0\t\x1b[31m", 7), "\\0\\t\\u{1b}[31m"},  // terminal escapes too
      {"del\x7f c1\xc2\x85", "del\\u{7f} c1\\u{85}"},              // DEL and NEL (C1)
      {"quote\" back\\slash 你好", "quote\" back\\slash 你好"},
      {"bad\xff", "bad\xef\xbf\xbd"},  // ill-formed bytes show as U+FFFD
  };
  for (const auto& c : cases) EXPECT_EQ(escape_controls(c.in), c.out) << c.in;
}

TEST(Text, AsciiCaseFoldingOnlyFoldsAscii) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Content-Length", "content-length", true}, {"HTTPS", "https", true}, {"", "", true},
      {"inf", "INFINITY", false},                 {"[", "{", false},        {"@", "`", false},
      {"\xc3\x84", "\xc3\xa4", false},  // Ä and ä: not ASCII, so not folded
  };
  // The pairs [ and {, and @ and `, differ just in bit 0x20, as letter cases do, so folding by
  // that bit alone would wrongly match them. Both argument orders are tried to show that the
  // comparison is symmetric.
  for (const auto& c : cases) {
    EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(ascii_iequals(c.b, c.a), c.equal) << c.b << " " << c.a;
  }
}

TEST(Text, AsciiPrefixFoldsOnlyAscii) {
  struct Case {
    const char* text;
    const char* prefix;
    bool starts;
  } cases[] = {
      {"Content-Type: text/html", "content-type:", true},
      {"HTTP/1.1 200 OK", "http/", true},
      {"https://a", "HTTPS://", true},
      {"x", "", true},
      {"", "", true},
      {"http", "http://", false},  // shorter than the prefix
      {"ftp://a", "http://", false},
      {"\xc3\x84"
       "bc",
       "\xc3\xa4", false},  // Ä and ä: not ASCII, so not folded
      {"[location:", "{location:", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii_istarts_with(c.text, c.prefix), c.starts) << c.text << " " << c.prefix;
  }
}

TEST(Text, ControlCharactersAreC0DelAndC1) {
  struct Case {
    const char* in;
    bool control;
  } cases[] = {
      {"plain/path name.mp3", false}, {"a\tb", true},       {"\x7f", true},
      {"\xc2\x85", true},            {"\xc2\xa0", false}, {"\xff\xfe", false},
      {"歌", false},
  };
  // The test is on decoded code points, not bytes: 歌 is E6 AD 8C, and its last byte would look
  // like a C1 control to a byte scan. U+00A0 is the first code point past C1.
  for (const auto& c : cases) EXPECT_EQ(contains_control(c.in), c.control) << c.in;
}

}  // namespace
}  // namespace vedided::text
