#include <locale.h>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include <string>
#include <vector>

#include "common/json/codec.h"
#include "common/text.h"
#include "cue_parser/sheet/cue_sheet.h"

namespace vedided::cue_parser {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal floating-point grammar: an optional sign, then inf, infinity or nan (any case), or
// digits with an optional fraction (at least one digit in all) and an optional exponent.
bool is_decimal_float(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::string_view rest = s.substr(i);
  if (text::ascii_iequals(rest, "inf") || text::ascii_iequals(rest, "infinity") ||
      text::ascii_iequals(rest, "nan")) {
    return true;
  }
  size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

std::optional<double> parse_number(std::string_view s) {
  if (!is_decimal_float(s)) return std::nullopt;
  // strtod_l in the C locale: correctly rounded, overflow to infinity, the decimal point always
  // '.', whatever locale the host program set.
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  std::string copy(s);
  return strtod_l(copy.c_str(), nullptr, c_locale);
}

// The shortest plain decimal form: 60, 61.5, 100000000000000000000000, inf (no exponent, no ".0").
std::string plain_number(double v) {
  // Only values of at least 60 come here: never NaN, never negative.
  if (std::isinf(v)) return "inf";
  return json::plain_decimal(v);
}

std::vector<std::string_view> split_colons(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t colon = s.find(':', start);
    if (colon == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, colon - start));
    start = colon + 1;
  }
}

}  // namespace

Result<double> parse_cue_time(std::string_view text) {
  std::vector<std::string_view> parts = split_colons(text);
  if (parts.size() != 3) return make_error("Invalid time format: " + std::string(text));
  auto minutes = parse_number(parts[0]);
  if (!minutes) return make_error("Invalid minutes: " + std::string(parts[0]));
  auto seconds = parse_number(parts[1]);
  if (!seconds) return make_error("Invalid seconds: " + std::string(parts[1]));
  auto frames = parse_number(parts[2]);
  if (!frames) return make_error("Invalid frames: " + std::string(parts[2]));
  if (*seconds >= 60.0) return make_error("Seconds must be < 60, got " + plain_number(*seconds));
  if (*frames >= 75.0) return make_error("Frames must be < 75, got " + plain_number(*frames));
  return (*minutes * 60.0 + *seconds) + *frames / 75.0;
}

}  // namespace vedided::cue_parser
