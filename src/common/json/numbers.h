// Numbers both ways: the shortest round-trip decimal digits of a double (shared by the writer and
// the error texts), and the value of a JSON number's text. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

#include "common/json/read.h"

namespace vedided::json {

struct Decimal {
  bool negative = false;
  std::string digits;  // shortest digits that read back to the same double, no leading zeros
  int exponent = 0;    // decimal exponent of the first digit (value = d.ddd x 10^exponent)
};

// `value` must be finite. Zero gives the digits "0" and exponent 0.
Decimal decompose(double value);

// The value of `text`, which must be one number by the JSON grammar: an integer without fraction
// or exponent becomes kUint (0 to 2^64-1) or kInt (negative, down to -2^63); "-0" and every other
// number become the correctly rounded kDouble (a magnitude below the smallest double gives a zero
// of the number's sign). False when the magnitude is beyond the largest double.
bool number_from_text(std::string_view text, Scalar& out);

}  // namespace vedided::json
