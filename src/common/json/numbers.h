// Shortest round-trip decimal digits of a double, shared by the writer and the error texts.
#pragma once

#include <string>

namespace vedided::json {

struct Decimal {
  bool negative = false;
  std::string digits;  // shortest digits that read back to the same double, no leading zeros
  int exponent = 0;    // decimal exponent of the first digit (value = d.ddd x 10^exponent)
};

// `value` must be finite. Zero gives the digits "0" and exponent 0.
Decimal decompose(double value);

}  // namespace vedided::json
