/*
 * Words a value for the reader's error messages. An in-memory value is either named by its
 * container kind or turned into a Scalar, so both describe overloads phrase scalars alike. Doubles
 * are split into digits and a decimal exponent, from which the digits are laid out without
 * exponent notation.
 */
#include <cstdio>
#include <string>

#include "common/json/codec.h"
#include "common/json/numbers.h"

namespace vedided::json {

namespace {

// A text as a quoted literal in the error texts: quote, backslash, \t \r \n \0 and other control
// characters (as \u{hex}) escaped; everything else as it stands.
std::string debug_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char ch : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative without this cast and would
    // fall under the control character test below.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace

// The exponent is the power of ten of the first digit, so it says where the point goes. 61.5 has
// digits 615 and exponent 1, which puts two digits before the point; 60 has digit 6 and exponent
// 1, so one zero is added; 0.0000001 has digit 1 and exponent -7, so six zeros follow the point.
std::string plain_decimal(double value) {
  const Decimal d = decompose(value);
  std::string out;
  if (d.negative) out.push_back('-');
  const int n = static_cast<int>(d.digits.size());
  if (d.exponent >= 0) {
    if (d.exponent >= n - 1) {
      out += d.digits;
      out.append(static_cast<std::size_t>(d.exponent - (n - 1)), '0');
    } else {
      out.append(d.digits, 0, static_cast<std::size_t>(d.exponent + 1));
      out.push_back('.');
      out.append(d.digits, static_cast<std::size_t>(d.exponent + 1));
    }
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out += d.digits;
  }
  return out;
}

std::string float_display(double value) {
  std::string out = plain_decimal(value);
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

std::string describe(const Scalar& value) {
  switch (value.kind) {
    case Scalar::Kind::kNull:
      return "null";
    case Scalar::Kind::kBool:
      return value.boolean ? "boolean `true`" : "boolean `false`";
    case Scalar::Kind::kUint:
      return "integer `" + std::to_string(value.uint) + "`";
    case Scalar::Kind::kInt:
      return "integer `" + std::to_string(value.sint) + "`";
    case Scalar::Kind::kDouble:
      return "floating point `" + float_display(value.real) + "`";
    case Scalar::Kind::kString:
      return "string " + debug_quoted(value.text);
  }
  return "null";
}

std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    // to_scalar sets no kind for containers and binary values, so they must be caught before the
    // default case.
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::binary:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return describe(detail::to_scalar(value));
  }
}

}  // namespace vedided::json
