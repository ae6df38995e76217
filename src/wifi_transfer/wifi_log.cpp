#include "wifi_transfer/wifi_log.h"

#include <cstdio>
#include <string>

namespace vedided::wifi {

void log_line(std::string_view line) {
  std::string whole(line);
  whole += '\n';
  std::fwrite(whole.data(), 1, whole.size(), stderr);
}

}  // namespace vedided::wifi
