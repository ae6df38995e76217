/*
 * Checks that numbers are read as the nearest double, bit for bit, and refused when they lie
 * beyond the largest one. expect_double sends a text through both read_text overloads and through
 * parse_value with read_value, and compares by bits(); the table and the 309-digit test rely on
 * it. The remaining tests check the refusal texts, compare random decimals with strtod, and read
 * back what write_text wrote.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/json/json.h"

namespace vedided::json {
namespace {

// Comparing doubles with == would take -0.0 for 0.0 and miss a lost sign. Copying the bytes with
// memcpy gives the pattern without breaking the aliasing rules.
std::uint64_t bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// Both text entry points and the in-memory path give the same double, bit for bit.
void expect_double(const std::string& text, double want) {
  // ASSERT in a helper returns from the helper alone, so the calling test goes on after a failure
  // here.
  for (auto r : {read_text<double>(text), read_text<double>(std::string_view(text))}) {
    ASSERT_TRUE(r.ok()) << text << ": " << r.error();
    EXPECT_EQ(bits(*r), bits(want)) << text << " read as " << *r;
  }
  // This path stores the number in a JSON value first, so the value must keep the sign of `-0` as
  // well.
  auto v = parse_value(text);
  ASSERT_TRUE(v.ok()) << text << ": " << v.error();
  auto r = read_value<double>(*v);
  ASSERT_TRUE(r.ok()) << text << ": " << r.error();
  EXPECT_EQ(bits(*r), bits(want)) << text;
}

struct NumberCase {
  const char* text;
  double value;
};

class NumberValues : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberValues, ReadCorrectlyRounded) { expect_double(GetParam().text, GetParam().value); }

// 9007199254740993 is 2^53 + 1, halfway between two doubles, and the tie goes to the even one,
// ending in 992. A single 1 far behind the point breaks the tie upwards to 994, so late digits may
// not be dropped. 1.7976931348623158e308 is above DBL_MAX but still nearer to it than to the next
// step, and so is accepted.
INSTANTIATE_TEST_SUITE_P(
    Json, NumberValues,
    ::testing::Values(
        // Zero stays zero, whatever the exponent or the number of digits.
        NumberCase{"0.00000000000000000000000004e-324", 0.0},
        NumberCase{"0.00000000000000000000000", 0.0}, NumberCase{"0.000e-320", 0.0},
        NumberCase{"0e400", 0.0}, NumberCase{"-0e400", -0.0}, NumberCase{"0.0E+99999", 0.0},
        NumberCase{"-0", -0.0}, NumberCase{"-0.0e-7", -0.0},
        // Below the smallest double: a zero of the number's sign.
        NumberCase{"1e-324", 0.0}, NumberCase{"-1e-400", -0.0},
        NumberCase{"1e-99999999999999999999", 0.0}, NumberCase{"4.9e-324", 4.9406564584124654e-324},
        NumberCase{"2.2250738585072011e-308", 2.2250738585072011e-308},
        // Long mantissas at a rounding boundary.
        NumberCase{"9007199254740993.0", 9007199254740992.0},
        NumberCase{"9007199254740993.000000000000000000000000001", 9007199254740994.0},
        NumberCase{"0.1000000000000000055511151231257827021181583404541015625", 0.1},
        NumberCase{"1.7976931348623157e308", DBL_MAX},
        NumberCase{"1.7976931348623158e308", DBL_MAX},
        NumberCase{"-1.7976931348623157E+308", -DBL_MAX},
        // Integers beyond 64 bits become doubles.
        NumberCase{"18446744073709551616", 18446744073709551616.0},
        NumberCase{"-9223372036854775809", -9223372036854775808.0}));

TEST(JsonNumbers, IntegerPartOf309DigitsNearTheLargestDouble) {
  // 17 digits and 292 zeros make 309, the digit count of DBL_MAX written out in full.
  const std::string big = "17976931348623157" + std::string(292, '0');
  ASSERT_EQ(big.size(), 309u);
  expect_double(big, 1.7976931348623157e308);
  // The same inside a list read into a typed value: no element is read twice.
  const std::string list = "[1.5,0e400," + big + ",-2]";
  auto r = read_text<std::vector<double>>(list);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (std::vector<double>{1.5, 0.0, 1.7976931348623157e308, -2.0}));
}

TEST(JsonNumbers, BeyondTheLargestDoubleIsOutOfRange) {
  struct Case {
    std::string text;
    const char* error;
  };
  // The value 2e308 without an exponent, so the size must be noticed from the digits alone. In
  // brackets its last digit is at column 1 + 309 = 310.
  const std::string huge = "2" + std::string(308, '0');
  for (const Case& c : {
           Case{"1e309", "number out of range at line 1 column 5"},
           Case{"1.0e309", "number out of range at line 1 column 7"},
           Case{"-1.0e309", "number out of range at line 1 column 8"},
           Case{"2e308", "number out of range at line 1 column 5"},
           Case{"1.7976931348623159e308", "number out of range at line 1 column 22"},
           Case{"[0e400,\n 1e999]", "number out of range at line 2 column 6"},
           Case{"[" + huge + "]", "number out of range at line 1 column 310"},
           Case{"{\"a\":0.5e99999999999}", "number out of range at line 1 column 20"},
       }) {
    for (auto r :
         {read_text<nlohmann::json>(c.text), read_text<nlohmann::json>(std::string_view(c.text))}) {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), c.error);
    }
    auto v = parse_value(c.text);
    ASSERT_FALSE(v.ok()) << c.text;
    EXPECT_EQ(v.error(), c.error);
  }
}

// Random decimals with long mantissas over the whole exponent range read as the C library's
// correctly rounded strtod reads them.
TEST(JsonNumbers, RandomLongMantissasMatchStrtod) {
  // A fixed seed repeats the same texts on each run, so a failure can be reproduced.
  std::mt19937_64 rng(20261215);
  // The exponents go past both ends of the double range, so subnormals, zeros and overflows turn
  // up too.
  std::uniform_int_distribution<int> digit(0, 9), length(1, 40), exponent(-340, 310);
  for (int n = 0; n < 20000; ++n) {
    // The leading digit is 1 to 9: a drawn 8 gives 9, and a drawn 9 wraps to 1.
    std::string text = std::to_string(1 + digit(rng) % 9) + ".";
    const int len = length(rng);
    for (int i = 0; i < len; ++i) text += static_cast<char>('0' + digit(rng));
    text += "e" + std::to_string(exponent(rng));
    const double want = std::strtod(text.c_str(), nullptr);
    auto r = read_text<double>(text);
    // strtod answers overflow with infinity, where this reader must refuse. Underflow needs no
    // such branch, as both give a zero or a subnormal.
    if (std::isinf(want)) {
      EXPECT_FALSE(r.ok()) << text;
      continue;
    }
    ASSERT_TRUE(r.ok()) << text << ": " << r.error();
    // ASSERT stops at the first difference instead of reporting thousands.
    ASSERT_EQ(bits(*r), bits(want)) << text;
  }
}

TEST(JsonNumbers, WrittenValuesReadBackUnchanged) {
  // Picks values where too few digits or a lost sign would show: negative zero, the smallest
  // subnormal and normal doubles, and the largest double.
  for (double d : {0.1, -0.0, 1e23, 5e-324, DBL_MAX, 2.2250738585072014e-308, 123456.789e-300}) {
    const std::string text = write_text(d);
    auto r = read_text<double>(text);
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_EQ(bits(*r), bits(d)) << text;
  }
}

}  // namespace
}  // namespace vedided::json
