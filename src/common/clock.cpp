/*
 * Converts clock readings to whole milliseconds, testing the sign before the unsigned cast, which
 * would turn -1 into a huge number.
 */
#include "common/clock.h"

namespace vedided {

uint64_t millis_since_epoch(std::chrono::system_clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

uint64_t now_millis() { return millis_since_epoch(std::chrono::system_clock::now()); }

}  // namespace vedided
