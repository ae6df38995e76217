#include "wifi_transfer/wifi_log.h"

#include <cstdio>
#include <string>

namespace vedided::wifi {

void log_line(std::string_view line) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string whole;
  whole.reserve(line.size() + 1);
  for (char c : line) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7F) {
      whole += c;
    } else if (c == '\n') {
      whole += "\\n";
    } else if (c == '\r') {
      whole += "\\r";
    } else if (c == '\t') {
      whole += "\\t";
    } else {
      whole += "\\u{";
      whole += kHex[u >> 4];
      whole += kHex[u & 15];
      whole += '}';
    }
  }
  whole += '\n';
  std::fwrite(whole.data(), 1, whole.size(), stderr);
}

}  // namespace vedided::wifi
