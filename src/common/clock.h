// Wall-clock milliseconds since the Unix epoch (0 for any time before it). Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>

namespace vedided {

uint64_t millis_since_epoch(std::chrono::system_clock::time_point t);
uint64_t now_millis();

}  // namespace vedided
