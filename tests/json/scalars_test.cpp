/*
 * Reads single scalars at and just beyond the limits of their types and checks acceptance, error
 * text and position. ScalarCases wraps each value in a one-key object and reads it both from text
 * and from memory, so one table governs both routes. The later tests check the stored values,
 * which the table doesn't look at, and how floating point numbers appear in messages.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/json/json.h"

namespace vedided::json {
namespace {

// One defaulted field of every scalar width, to try values one at a time.
struct Scalars {
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  double f64 = 0;
  std::string text;
  bool flag = false;

  static const Record& json_record() {
    // With kDefaulted a key may be left out, which lets a case supply just one. It doesn't make
    // null acceptable: null for u64 is refused.
    static const Record r("Scalars", {
                                         field<&Scalars::u16>("u16", kDefaulted),
                                         field<&Scalars::u32>("u32", kDefaulted),
                                         field<&Scalars::u64>("u64", kDefaulted),
                                         field<&Scalars::i32>("i32", kDefaulted),
                                         field<&Scalars::i64>("i64", kDefaulted),
                                         field<&Scalars::f64>("f64", kDefaulted),
                                         field<&Scalars::text>("text", kDefaulted),
                                         field<&Scalars::flag>("flag", kDefaulted),
                                     });
    return r;
  }
};

// value is raw JSON pasted into the text, so a string case carries its own quotes; key must be one
// of the names listed in Scalars.
struct ScalarCase {
  const char* key;
  const char* value;
  const char* error;  // nullptr: accepted
};

// The message without its position.
std::string strip_position(const std::string& e) {
  const auto at = e.rfind(" at line ");
  return at == std::string::npos ? e : e.substr(0, at);
}

class ScalarCases : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(ScalarCases, TextAndValueAgree) {
  const ScalarCase& c = GetParam();
  // For u64 and -1 this gives {"u64":-1}, 10 characters long. The value ends in column 9, just
  // before the closing brace, hence the size minus one below.
  const std::string text = std::string("{\"") + c.key + "\":" + c.value + "}";
  auto r = read_text<Scalars>(text);
  if (c.error == nullptr) {
    EXPECT_TRUE(r.ok()) << r.error();
  } else {
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(strip_position(r.error()), c.error);
    // The position is the end of the value.
    EXPECT_EQ(r.error().substr(r.error().rfind(" at line ")),
              " at line 1 column " + std::to_string(text.size() - 1));
  }
  // The same value parsed into memory is accepted or refused the same way.
  auto parsed = parse_value(text);
  // A number too large for a double, such as 1.0e309, already fails in parse_value. Both errors
  // then come from text, so they are compared with their positions.
  if (!parsed.ok()) {
    EXPECT_EQ(parsed.error(), r.error());
    return;
  }
  auto v = read_value<Scalars>(*parsed);
  EXPECT_EQ(v.ok(), r.ok()) << text;
  // The messages are compared only when both readers refused; a differing decision has been
  // reported just above.
  if (!v.ok() && !r.ok()) {
    EXPECT_EQ(v.error(), strip_position(r.error()));
  }
}

// An integer outside the type's range is an "invalid value"; another kind of value is an "invalid
// type". A fraction or exponent makes a number floating point, so 12.0 and 1e3 are refused for
// integers although whole, and so is -0, which becomes -0.0. 18446744073709551616 is one past the
// u64 limit, so it turns into a double and is shown with its shortest digits. For f64 too large a
// result is an error, while 0e400 is zero and the tiny -1e-400 is accepted.
INSTANTIATE_TEST_SUITE_P(
    Json, ScalarCases,
    ::testing::Values(
        ScalarCase{"u64", "0", nullptr}, ScalarCase{"u64", "18446744073709551615", nullptr},
        ScalarCase{"u64", "18446744073709551616",
                   "invalid type: floating point `18446744073709552000.0`, expected u64"},
        ScalarCase{"u64", "-1", "invalid value: integer `-1`, expected u64"},
        ScalarCase{"u64", "12.0", "invalid type: floating point `12.0`, expected u64"},
        ScalarCase{"u64", "1e3", "invalid type: floating point `1000.0`, expected u64"},
        ScalarCase{"u64", "1.5", "invalid type: floating point `1.5`, expected u64"},
        ScalarCase{"u64", "-0", "invalid type: floating point `-0.0`, expected u64"},
        ScalarCase{"u64", "\"5\"", "invalid type: string \"5\", expected u64"},
        ScalarCase{"u64", "null", "invalid type: null, expected u64"},
        ScalarCase{"u32", "4294967295", nullptr},
        ScalarCase{"u32", "4294967296", "invalid value: integer `4294967296`, expected u32"},
        ScalarCase{"u16", "65535", nullptr},
        ScalarCase{"u16", "65536", "invalid value: integer `65536`, expected u16"},
        ScalarCase{"u16", "7879.0", "invalid type: floating point `7879.0`, expected u16"},
        ScalarCase{"i32", "-1", nullptr}, ScalarCase{"i32", "-2147483648", nullptr},
        ScalarCase{"i32", "2147483648", "invalid value: integer `2147483648`, expected i32"},
        ScalarCase{"i32", "-2147483649", "invalid value: integer `-2147483649`, expected i32"},
        ScalarCase{"i64", "-9223372036854775808", nullptr},
        ScalarCase{"i64", "1700000000000", nullptr},
        ScalarCase{"i64", "9223372036854775808",
                   "invalid value: integer `9223372036854775808`, expected i64"},
        ScalarCase{"i64", "1.0", "invalid type: floating point `1.0`, expected i64"},
        ScalarCase{"i64", "true", "invalid type: boolean `true`, expected i64"},
        ScalarCase{"f64", "215", nullptr}, ScalarCase{"f64", "-3", nullptr},
        ScalarCase{"f64", "1e-7", nullptr}, ScalarCase{"f64", "0e400", nullptr},
        ScalarCase{"f64", "-1e-400", nullptr}, ScalarCase{"f64", "1.0e309", "number out of range"},
        ScalarCase{"f64", "-2e308", "number out of range"},
        ScalarCase{"u64", "0e400", "invalid type: floating point `0.0`, expected u64"},
        ScalarCase{"i64", "-0.0e-9", "invalid type: floating point `-0.0`, expected i64"},
        ScalarCase{"f64", "\"1\"", "invalid type: string \"1\", expected f64"},
        ScalarCase{"f64", "false", "invalid type: boolean `false`, expected f64"},
        ScalarCase{"text", "\"\"", nullptr},
        ScalarCase{"text", "1999", "invalid type: integer `1999`, expected a string"},
        ScalarCase{"text", "0.1", "invalid type: floating point `0.1`, expected a string"},
        ScalarCase{"flag", "false", nullptr},
        ScalarCase{"flag", "\"true\"", "invalid type: string \"true\", expected a boolean"}));

TEST(JsonScalars, ValuesArriveExactly) {
  auto r = read_text<Scalars>(
      R"({"u64":18446744073709551615,"i64":-9223372036854775808,"f64":0.1,"text":"\ud83c\udfb5"})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->u64, UINT64_MAX);
  EXPECT_EQ(r->i64, INT64_MIN);
  EXPECT_EQ(r->f64, 0.1);
  EXPECT_EQ(r->text, "\xF0\x9F\x8E\xB5");
  // Full precision: the nearest double, not an approximation.
  auto p = read_text<double>("2.2250738585072014e-308");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(*p, 2.2250738585072014e-308);
  EXPECT_EQ(*read_text<double>("215"), 215.0);
  EXPECT_EQ(read_text<double>("1e400").error(), "number out of range at line 1 column 5");
}

// float_display writes these values without an exponent, unlike append_double. 1e23 is printed
// from its shortest digits and filled up with zeros; the double's exact value is
// 99999999999999991611392.
TEST(JsonScalars, FloatDisplayInErrors) {
  struct F {
    double v;
    const char* text;
  };
  for (const F& f :
       {F{1.0, "1.0"}, F{-0.0, "-0.0"}, F{0.5, "0.5"}, F{1e23, "100000000000000000000000.0"},
        F{1e-7, "0.0000001"}, F{123.456, "123.456"}}) {
    EXPECT_EQ(float_display(f.v), f.text);
  }
}

}  // namespace
}  // namespace vedided::json
