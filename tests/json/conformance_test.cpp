/*
 * Runs a table of small JSON texts through the reader and checks that its ways in agree: the two
 * read_text overloads, read_nul_terminated, the in-memory parse_value, and the skipping of an
 * unknown member inside a typed record. A Conformance row pairs a text with its expected refusal,
 * Documents runs one test per row, and nested() builds the deep rows. Two more tests stand apart
 * from the table: one puts raw control bytes at several places in a string, the other follows
 * repeated keys through the readers and through the RepeatedKey report of parse_value.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/json/json.h"
#include "json/sample_record.h"

namespace vedided::json {
namespace {

using testing::Inner;

// y_: accepted; n_: refused with the text given; i_: where the grammar leaves the choice open, the
// choice this reader makes (accepted when `error` is null).
struct Conformance {
  // Doubles as the test's suffix, so it must be unique and made of letters, digits and
  // underscores. The prefix i_structure_ also has an effect: such a row leaves the test before the
  // skipping check.
  const char* name;
  // A std::string rather than a literal pointer, since n_string_raw_nul holds a NUL byte inside
  // its text.
  std::string text;
  // The whole message including its position, compared exactly.
  const char* error;
};

class Documents : public ::testing::TestWithParam<Conformance> {};

// The same decision and text on both entry points, from the in-memory parse, and (decision only)
// on the typed path that skips the document as an unknown member's value.
TEST_P(Documents, DecidedAlikeEverywhere) {
  const Conformance& c = GetParam();
  // All three results exist before the first is checked. The view given to read_nul_terminated
  // spans a whole std::string, so a NUL does follow its last byte.
  for (auto r :
       {read_text<nlohmann::json>(c.text), read_text<nlohmann::json>(std::string_view(c.text)),
        read_nul_terminated<nlohmann::json>(std::string_view(c.text))}) {
    if (c.error == nullptr) {
      // The streamed message is evaluated only when the check fails, so a good result is not asked
      // for its error.
      EXPECT_TRUE(r.ok()) << r.error();
    } else {
      // ASSERT leaves the test if the text was accepted, because the next line needs a failed
      // result.
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    }
  }
  auto parsed = parse_value(c.text);
  // Either side can be the wrong one here, so the message asks ok() before it calls error().
  EXPECT_EQ(parsed.ok(), c.error == nullptr) << (parsed.ok() ? "ok" : parsed.error());
  // The EXPECT above does not stop the test. Both conditions are needed, or a mismatch would go on
  // to compare with a null text or ask a good result for its error.
  if (!parsed.ok() && c.error != nullptr) {
    EXPECT_EQ(parsed.error(), c.error);
  }

  // Skipped values have no nesting limit; an empty text leaves nothing to skip.
  if (std::string_view(c.name).rfind("i_structure_", 0) == 0) return;
  if (c.text.find_first_not_of(" \t\r\n") == std::string::npos) return;
  // Inner refuses a record without `name`, so the wrapper supplies one after the skipped member.
  // The prefix is 11 bytes long and moves every column: the closing bracket of `[1,]` goes from 4
  // to 15, which is why the error text is not compared. An unclosed row such as `[1` stays
  // refused, since the bytes added after it do not complete it.
  const std::string wrapped = "{\"skipped\":" + c.text + ",\"name\":\"x\"}";
  EXPECT_EQ(read_text<Inner>(wrapped).ok(), c.error == nullptr) << wrapped;
}

// The brackets balance and hold nothing, so depth is the one thing that can get the text refused:
// nested(2) is `[[]]`. The count must not be negative, as it becomes a string length.
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Columns count bytes from 1. A wrong byte is reported where it stands, an early end at the last
// byte read, and a number out of range at its last digit, so `[1e309]` gives 6. A bad surrogate is
// reported at its backslash: in n_string_lone_trailing_after_pair the pair takes columns 5 to 16
// and the escaped backslash 17 and 18, leaving 19. The row with a raw NUL passes its length, 31,
// because a std::string made from the bare literal would end at that NUL.
INSTANTIATE_TEST_SUITE_P(
    Json, Documents,
    ::testing::Values(
        Conformance{"y_array_empty", "[]", nullptr},
        Conformance{"y_array_nested", "[[[],[{}]]]", nullptr},
        Conformance{"y_object_members", R"({"a":1,"b":[true,false,null],"":{}})", nullptr},
        Conformance{"y_structure_whitespace", " \t\r\n[ 1 ,\n2 ]\r\n", nullptr},
        Conformance{"y_string_escapes", R"(["\"\\\/\b\f\n\r\t"])", nullptr},
        Conformance{"y_string_pair", R"(["\uD83C\uDFB5"])", nullptr},
        Conformance{"y_string_utf8", "[\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x8E\xB5\"]", nullptr},
        Conformance{"y_string_del", "[\"\x7F\"]", nullptr},
        Conformance{"y_number_forms", "[0,-0,1,-1,1.5,-1.5e10,1E-2,1e+2,0e1,123456789]", nullptr},
        Conformance{"y_number_exact_max", "[1.7976931348623157e308]", nullptr},
        Conformance{"y_scalar_top", "\"x\"", nullptr},
        Conformance{"n_array_trailing_comma", "[1,]", "trailing comma at line 1 column 4"},
        Conformance{"n_array_unclosed", "[1", "EOF while parsing a list at line 1 column 2"},
        Conformance{"n_array_missing_comma", "[1 2]", "expected `,` or `]` at line 1 column 4"},
        Conformance{"n_object_trailing_comma", R"({"a":1,})", "trailing comma at line 1 column 8"},
        Conformance{"n_object_unquoted_key", "{a:1}", "key must be a string at line 1 column 2"},
        Conformance{"n_object_missing_colon", R"({"a" 1})", "expected `:` at line 1 column 6"},
        Conformance{"n_number_leading_zero", "[01]", "expected `,` or `]` at line 1 column 3"},
        Conformance{"n_number_plus", "[+1]", "expected value at line 1 column 2"},
        Conformance{"n_number_dot_first", "[.5]", "expected value at line 1 column 2"},
        Conformance{"n_number_dot_last", "[1.]", "invalid number at line 1 column 4"},
        Conformance{"n_number_empty_exponent", "[1e]", "invalid number at line 1 column 4"},
        Conformance{"n_number_minus_alone", "[-]", "expected value at line 1 column 3"},
        Conformance{"n_number_hex", "[0x1]", "expected `,` or `]` at line 1 column 3"},
        Conformance{"n_number_nan", "[NaN]", "expected value at line 1 column 2"},
        Conformance{"n_number_infinity", "[-Infinity]", "expected value at line 1 column 3"},
        Conformance{"n_number_too_big", "[1e309]", "number out of range at line 1 column 6"},
        Conformance{"n_literal_case", "[True]", "expected value at line 1 column 2"},
        Conformance{"n_string_single_quotes", "['a']", "expected value at line 1 column 2"},
        Conformance{"n_string_raw_tab", "[\"a\tb\"]",
                    "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
                    "column 4"},
        Conformance{"n_string_raw_1f_after_16_bytes", "[\"abcdefghijklmnopqrstuvwxyz\x1F\"]",
                    "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
                    "column 29"},
        Conformance{"n_string_raw_nul", std::string("[\"abcdefghijklmnopqrstuvwxyz\0\"]", 31),
                    "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
                    "column 29"},
        Conformance{"n_string_lone_trailing", R"(["\uDFAA"])",
                    "lone leading surrogate in hex escape at line 1 column 3"},
        Conformance{"n_string_lone_trailing_after_pair", R"(["ab\uD83C\uDFB5\\\uDC00"])",
                    "lone leading surrogate in hex escape at line 1 column 19"},
        Conformance{"n_string_lone_leading", R"(["\uD800"])",
                    "lone leading surrogate in hex escape at line 1 column 3"},
        Conformance{"n_string_leading_then_letter", R"(["\uD800\u0041"])",
                    "lone leading surrogate in hex escape at line 1 column 3"},
        Conformance{"n_object_key_lone_trailing", R"({"\uDC00":1})",
                    "lone leading surrogate in hex escape at line 1 column 3"},
        Conformance{"n_string_bad_escape", R"(["\x"])", "invalid escape at line 1 column 3"},
        Conformance{"n_string_short_hex", R"(["\u12"])", "invalid escape at line 1 column 3"},
        Conformance{"n_string_invalid_utf8", "[\"\xFF\"]",
                    "invalid unicode code point at line 1 column 3"},
        Conformance{"n_string_overlong_utf8", "[\"\xC0\xAF\"]",
                    "invalid unicode code point at line 1 column 3"},
        Conformance{"n_string_surrogate_utf8", "[\"\xED\xA0\x80\"]",
                    "invalid unicode code point at line 1 column 3"},
        Conformance{"n_string_unclosed", "[\"a", "EOF while parsing a string at line 1 column 3"},
        Conformance{"n_structure_two_values", "1 2", "trailing characters at line 1 column 3"},
        Conformance{"n_structure_empty", "", "EOF while parsing a value at line 1 column 0"},
        Conformance{"n_structure_comment", "[1]//", "trailing characters at line 1 column 4"},
        Conformance{"n_structure_byte_order_mark", "\xEF\xBB\xBF[]",
                    "expected value at line 1 column 1"},
        Conformance{"i_number_zero_huge_exponent", "[0e99999]", nullptr},
        Conformance{"i_number_underflow", "[1e-99999]", nullptr},
        Conformance{"i_number_huge_exponent", "[0.4e99999]",
                    "number out of range at line 1 column 10"},
        Conformance{"i_number_long_integer", "[123456789012345678901234567890]", nullptr},
        Conformance{"i_string_escaped_nul", R"(["\u0000"])", nullptr},
        Conformance{"i_string_noncharacter", "[\"\\uFFFF\xEF\xBF\xBF\"]", nullptr},
        Conformance{"i_structure_127_levels", nested(127), nullptr},
        Conformance{"i_structure_128_levels", nested(128),
                    "recursion limit exceeded at line 1 column 128"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every raw control character in a string is refused by both entry points, also past the first 16
// bytes of the string.
TEST(JsonConformance, EveryRawControlCharacterIsRefused) {
  for (int c = 0; c < 0x20; ++c) {
    // Places on both sides of the 16-byte mark, with 40 well into a later stretch.
    for (std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{17}, std::size_t{40}}) {
      // Twenty letters follow the control byte, so it is not found merely because the string is
      // about to end. Appending a char to a std::string keeps the NUL of c == 0 too.
      const std::string text =
          "[\"" + std::string(at, 'a') + static_cast<char>(c) + std::string(20, 'b') + "\"]";
      const std::size_t column = c == '\n' ? 0 : at + 3;
      const std::string want =
          "control character (\\u0000-\\u001F) found while parsing a string at line " +
          std::string(c == '\n' ? "2" : "1") + " column " + std::to_string(column);
      for (auto r : {read_text<std::vector<std::string>>(text),
                     read_text<std::vector<std::string>>(std::string_view(text))}) {
        ASSERT_FALSE(r.ok()) << "byte " << c << " at " << at;
        EXPECT_EQ(r.error(), want) << "byte " << c << " at " << at;
      }
    }
  }
}

// A key given twice: kept (the later value) by the readers of any value and of maps, refused by
// records and by the strict in-memory parse, which can also say where it was.
TEST(JsonConformance, RepeatedKeys) {
  auto any = read_text<nlohmann::json>(R"({"a":1,"a":2})");
  ASSERT_TRUE(any.ok());
  EXPECT_EQ((*any)["a"], 2);
  // Column 10 is the closing quote of the second `a`: the key is refused before its value is read.
  EXPECT_EQ(parse_value(R"({"a":1,"a":2})").error(), "duplicate field `a` at line 1 column 10");

  // Passing a RepeatedKey makes parse_value accept the repeat and describe it, where the call
  // without one refuses.
  RepeatedKey where;
  auto kept =
      parse_value(R"({"cache":{"v":[{"x":1}],"list":[{"k":1,"k":2}]},"b":{"b":0,"b":1}})", &where);
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_TRUE(where.found);
  // The path names the members leading to the object with the repeat. The list index is not part
  // of it, and `v`, already closed, has been dropped. The object under `b` repeats a key as well,
  // but the first repeat met is the one reported.
  EXPECT_EQ(where.path, (std::vector<std::string>{"cache", "list"}));
  EXPECT_EQ(where.key, "k");
  EXPECT_EQ((*kept)["b"]["b"], 1);
  EXPECT_EQ((*kept)["cache"]["list"][0]["k"], 2);

  // Reusing `where` checks that a text without repeats clears the earlier report. Here `a` occurs
  // at two depths and in two list elements, which is no repeat, since keys are compared within one
  // object.
  auto clean = parse_value(R"({"a":{"a":1},"b":[{"a":1},{"a":2}]})", &where);
  ASSERT_TRUE(clean.ok());
  EXPECT_FALSE(where.found);
  EXPECT_TRUE(where.path.empty());
  ASSERT_TRUE(parse_value(R"({"":1,"":2})", &where).ok());
  EXPECT_TRUE(where.found);
}

}  // namespace
}  // namespace vedided::json
