// The Wi-Fi code's diagnostic lines on standard error, one whole line per call. Any thread.
#pragma once

#include <string_view>

namespace vedided::wifi {

void log_line(std::string_view line);

}  // namespace vedided::wifi
