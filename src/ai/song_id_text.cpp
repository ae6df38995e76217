/*
 * Turns a numeric id into text: the integer overloads print plain digits, while the double
 * overload lays out the sign, digits and decimal exponent from json::decompose by hand.
 */
#include "ai/song_id_text.h"

#include "common/json/numbers.h"

namespace vedided::ai {

std::string song_id_text(std::uint64_t value) { return std::to_string(value); }
std::string song_id_text(std::int64_t value) { return std::to_string(value); }

std::string song_id_text(double value) {
  const json::Decimal d = json::decompose(value);
  std::string out;
  if (d.negative) out.push_back('-');
  const int n = static_cast<int>(d.digits.size());
  const int e = d.exponent;
  if (d.digits == "0") {
    out += "0.0";
  } else if (e >= -5 && e <= 15) {
    if (e >= 0) {
      // Every digit lies left of the point: digits "42" with e = 1 pad nothing and give "42.0";
      // digits "5" with e = 2 give "500.0".
      if (e + 1 >= n) {
        out += d.digits;
        out.append(static_cast<std::size_t>(e + 1 - n), '0');
        out += ".0";
      } else {
        out.append(d.digits, 0, static_cast<std::size_t>(e + 1));
        out.push_back('.');
        out.append(d.digits, static_cast<std::size_t>(e + 1));
      }
    } else {
      out += "0.";
      // For digits "1" and e = -5 this adds four zeros: "0.00001".
      out.append(static_cast<std::size_t>(-e - 1), '0');
      out += d.digits;
    }
  } else {
    out.push_back(d.digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(d.digits, 1);
    }
    out.push_back('e');
    out.push_back(e < 0 ? '-' : '+');
    out += std::to_string(e < 0 ? -e : e);
  }
  return out;
}

}  // namespace vedided::ai
