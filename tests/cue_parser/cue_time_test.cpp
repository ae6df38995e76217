/*
 * Pins down how parse_cue_time turns a minutes:seconds:frames text into seconds, or refuses it
 * with an error text. One table drives accepted and refused texts through the same loop, and a
 * failed check prints the text it was working on. NaN and infinity have a test of their own, since
 * an equality check can never hold for NaN.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "cue_parser/sheet/cue_sheet.h"

namespace vedided::cue_parser {
namespace {

struct TimeCase {
  const char* text;
  double seconds;     // when accepted
  const char* error;  // when refused
};

TEST(ParseCueTime, AcceptsDecimalPartsAndRefusesOthers) {
  // The value is minutes * 60 + seconds + frames / 75, so 03:20:50 gives 180 + 20 + 50 / 75 =
  // 200.666...
  const TimeCase cases[] = {
      {"03:20:50", 200.66666666666666, nullptr},
      {"00:00:00", 0.0, nullptr},
      {"00:20.5:10", 20.5 + 10.0 / 75.0, nullptr},
      {"-1:00:00", -60.0, nullptr},  // no lower bound
      {"+1:-5:00", 55.0, nullptr},   // signs on any part
      {"1e1:0:0", 600.0, nullptr},   // exponents
      {"999:59:74", 999 * 60 + 59 + 74.0 / 75.0, nullptr},
      {".5:5.:0", 35.0, nullptr},
      {"00:60:00", 0, "Seconds must be < 60, got 60"},
      {"00:61.5:00", 0, "Seconds must be < 60, got 61.5"},
      {"00:1e2:00", 0, "Seconds must be < 60, got 100"},
      {"00:inf:00", 0, "Seconds must be < 60, got inf"},
      {"00:1e23:00", 0, "Seconds must be < 60, got 100000000000000000000000"},
      {"00:00:1e30", 0, "Frames must be < 75, got 1000000000000000000000000000000"},
      {"00:75.25:00", 0, "Seconds must be < 60, got 75.25"},
      {"00:00:75", 0, "Frames must be < 75, got 75"},
      {"00:60:75", 0, "Seconds must be < 60, got 60"},  // seconds are checked first
      {"01:02", 0, "Invalid time format: 01:02"},
      {"01:02:03:04", 0, "Invalid time format: 01:02:03:04"},
      {"", 0, "Invalid time format: "},
      {"0a:00:00", 0, "Invalid minutes: 0a"},
      {"00: 20:00", 0, "Invalid seconds:  20"},  // white space is no number
      {"00:00:", 0, "Invalid frames: "},
      {"x:y:z", 0, "Invalid minutes: x"},  // parts are read in order
      {"0x10:00:00", 0, "Invalid minutes: 0x10"},
      {"1e:00:00", 0, "Invalid minutes: 1e"},
      {".:00:00", 0, "Invalid minutes: ."},
  };
  for (const auto& c : cases) {
    auto got = parse_cue_time(c.text);
    // A null error marks an accepted row. In a refused row the seconds are not read, so the 0
    // there means nothing.
    if (c.error) {
      ASSERT_FALSE(got.ok()) << c.text;
      EXPECT_EQ(got.error(), c.error) << c.text;
    } else {
      ASSERT_TRUE(got.ok()) << c.text << ": " << got.error();
      // There is no tolerance here: the expected expression must round to the very same double as
      // the parser's result.
      EXPECT_EQ(*got, c.seconds) << c.text;
    }
  }
}

TEST(ParseCueTime, SpecialValues) {
  auto nan_minutes = parse_cue_time("NaN:00:00");
  ASSERT_TRUE(nan_minutes.ok());
  EXPECT_TRUE(std::isnan(*nan_minutes));
  auto inf_minutes = parse_cue_time("-inf:00:00");
  ASSERT_TRUE(inf_minutes.ok());
  EXPECT_EQ(*inf_minutes, -INFINITY);
  auto nan_seconds = parse_cue_time("0:nan:0");  // NaN is not 60 or more
  ASSERT_TRUE(nan_seconds.ok());
  EXPECT_TRUE(std::isnan(*nan_seconds));
}

}  // namespace
}  // namespace vedided::cue_parser
