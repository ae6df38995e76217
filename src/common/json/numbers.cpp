/*
 * Converts doubles to decimal digits and text, and JSON number text to a Scalar. For output, sci()
 * has std::to_chars print the shortest scientific form and marks its parts, copy_digits() drops
 * the point, and decompose() or append_double() uses the digits and exponent. For input,
 * number_from_text() tries a 64-bit integer first, then a double, and asks below_range() which way
 * an out-of-range result went. Zero is handled before sci() in both output paths.
 */
#include "common/json/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "common/json/write.h"

namespace vedided::json {

namespace {

// Shortest scientific text, e.g. "-1.2345e+17", split into its parts.
struct Sci {
  char buf[40];
  // Points into buf of this same object, so a copied Sci would still refer to the original's
  // buffer.
  const char* digits_begin;
  int digit_count;  // without the point
  int exponent;
  bool negative;
};

void sci(double value, Sci& s) {
  auto r = std::to_chars(s.buf, s.buf + sizeof s.buf, value, std::chars_format::scientific);
  const char* p = s.buf;
  const char* end = r.ptr;
  s.negative = (*p == '-');
  if (s.negative) ++p;
  s.digits_begin = p;
  const char* e = p;
  while (e < end && *e != 'e') ++e;
  // The point is taken off only when there is one: "1.2345e+17" has 6 characters before the e and
  // gives 5, "1e+30" gives 1.
  s.digit_count = static_cast<int>(e - p) - ((e - p) > 1 ? 1 : 0);
  int exp = 0;
  // std::from_chars takes a minus sign but no plus, so a plus is stepped over.
  std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), end, exp);
  s.exponent = exp;
}

// Copies the digits of `s` (skipping the point) to `out`.
char* copy_digits(const Sci& s, char* out) {
  const char* p = s.digits_begin;
  *out++ = *p++;
  if (s.digit_count > 1) {
    ++p;  // the point
    for (int i = 1; i < s.digit_count; ++i) *out++ = *p++;
  }
  return out;
}

// Whether a number that std::from_chars found out of range is too small rather than too large:
// the decimal exponent of its first significant digit is negative. Its mantissa is not all zeros.
bool below_range(std::string_view text) {
  std::size_t i = text[0] == '-' ? 1 : 0;
  // Ends as the power of ten of the first nonzero digit: "123" counts up to 2, "0.00012" down to
  // -4.
  long magnitude = -1;
  bool significant = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (text[i] != '0') significant = true;
    if (significant) ++magnitude;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9' && !significant; ++i) {
      if (text[i] != '0') {
        significant = true;
      } else {
        --magnitude;
      }
    }
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  }
  long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool minus = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    for (; i < text.size(); ++i) {
      // Once the value reaches 1000000 further digits are ignored, which keeps a long exponent
      // from overflowing.
      if (exponent < 1000000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (minus) exponent = -exponent;
  }
  return magnitude + exponent < 0;
}

}  // namespace

bool number_from_text(std::string_view text, Scalar& out) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  const bool negative = text[0] == '-';
  if (text.find_first_of(".eE") == std::string_view::npos) {
    if (!negative) {
      std::uint64_t u = 0;
      const auto r = std::from_chars(begin, end, u);
      if (r.ec == std::errc{} && r.ptr == end) {
        out.kind = Scalar::Kind::kUint;
        out.uint = u;
        return true;
      }
    } else {
      std::int64_t i = 0;
      const auto r = std::from_chars(begin, end, i);
      // Zero here means "-0", which an integer cannot hold; it falls through to become the double
      // -0.0.
      if (r.ec == std::errc{} && r.ptr == end && i != 0) {
        out.kind = Scalar::Kind::kInt;
        out.sint = i;
        return true;
      }
    }
  }
  // Fractions, exponents, "-0" and integers beyond 64 bits.
  double d = 0;
  const auto r = std::from_chars(begin, end, d);
  if (r.ec == std::errc::result_out_of_range) {
    // std::from_chars reports overflow and underflow alike: "1e400" fails here with out untouched,
    // "1e-400" becomes zero.
    if (!below_range(text)) return false;
    d = negative ? -0.0 : 0.0;
  }
  out.kind = Scalar::Kind::kDouble;
  out.real = d;
  return true;
}

Decimal decompose(double value) {
  Decimal d;
  d.negative = std::signbit(value);
  if (value == 0) {
    d.digits = "0";
    return d;
  }
  Sci s;
  sci(value, s);
  char buf[32];
  char* end = copy_digits(s, buf);
  d.digits.assign(buf, end);
  d.exponent = s.exponent;
  return d;
}

void append_double(std::string& out, double value) {
  char buf[48];
  char* o = buf;
  if (value == 0) {
    if (std::signbit(value)) *o++ = '-';
    *o++ = '0';
    *o++ = '.';
    *o++ = '0';
    out.append(buf, o);
    return;
  }
  Sci s;
  sci(value, s);
  if (s.negative) *o++ = '-';
  char digits[24];
  const int n = static_cast<int>(copy_digits(s, digits) - digits);
  const int kk = s.exponent + 1;  // position of the decimal point
  const int k = kk - n;
  // Up to 16 integer digits are written plainly: 1e15 has kk 16 and gives 1000000000000000.0, 1e16
  // has kk 17 and gives 1e16.
  if (k >= 0 && kk <= 16) {
    // 1234e7 -> 12340000000.0
    for (int i = 0; i < n; ++i) *o++ = digits[i];
    for (int i = 0; i < k; ++i) *o++ = '0';
    *o++ = '.';
    *o++ = '0';
  } else if (kk > 0 && kk <= 16) {
    // 1234e-2 -> 12.34
    for (int i = 0; i < kk; ++i) *o++ = digits[i];
    *o++ = '.';
    for (int i = kk; i < n; ++i) *o++ = digits[i];
  } else if (kk > -5 && kk <= 0) {
    // 1234e-6 -> 0.001234
    *o++ = '0';
    *o++ = '.';
    // For 0.001234 kk is -2, hence two zeros after the point; 0.00001 (kk -4) is the smallest
    // power of ten written this way.
    for (int i = 0; i < -kk; ++i) *o++ = '0';
    for (int i = 0; i < n; ++i) *o++ = digits[i];
  } else {
    // 1e30, 1.234e33, 1e-7
    *o++ = digits[0];
    if (n > 1) {
      *o++ = '.';
      for (int i = 1; i < n; ++i) *o++ = digits[i];
    }
    *o++ = 'e';
    o = std::to_chars(o, buf + sizeof buf, kk - 1).ptr;
  }
  out.append(buf, o);
}

}  // namespace vedided::json
