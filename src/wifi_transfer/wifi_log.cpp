/*
 * Passes the caller's text unchanged to the shared log sink's error line.
 */
#include "wifi_transfer/wifi_log.h"

#include "common/log.h"

namespace vedided::wifi {

void log_line(std::string_view line) { log::error_line(line); }

}  // namespace vedided::wifi
