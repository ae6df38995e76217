/*
 * Joins prefix and message into one string first, so each diagnostic is a single log call.
 */
#include "library/tag_state/diagnostics.h"

#include <string>

#include "common/log.h"

namespace vedided::library::tag_state_detail {

void debug_backend(std::string_view message) {
  std::string line = "[DEBUG BACKEND] ";
  line.append(message);
  log::error_line(line);
}

}  // namespace vedided::library::tag_state_detail
