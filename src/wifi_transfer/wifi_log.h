// The Wi-Fi code's diagnostic lines, through the log sink: one whole line per call; control
// characters inside (from peers' datagrams, paths or names) are written escaped, so no value can
// split or forge a line. Any thread.
#pragma once

#include <string_view>

namespace vedided::wifi {

void log_line(std::string_view line);

}  // namespace vedided::wifi
