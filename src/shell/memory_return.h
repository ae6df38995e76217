// Gives back to the system the memory that the allocator keeps after a command that needed a lot
// of it (a library cache parsed, a large reply written): after each command the dispatcher asks
// check(); when the resident size stands at least `growth` bytes above what it was after the last
// trim, the allocator is trimmed (malloc_trim) on the blocking pool, or on the calling thread
// without one. At most one trim runs at a time; a small command costs one read of the resident
// size. Thread-safe.
#pragma once

#include <atomic>
#include <cstddef>

#include "shell/blocking_pool.h"

namespace vedided::shell {

// The resident size of this process in bytes (0 when it cannot be read).
std::size_t resident_bytes();

class MemoryReturn {
 public:
  static constexpr std::size_t kDefaultGrowth = std::size_t{8} << 20;

  explicit MemoryReturn(std::size_t growth = kDefaultGrowth);

  // Called once a command has replied and its values are gone.
  void check(BlockingPool* pool);
  // Trims now, on the calling thread, and takes the resident size after it as the new mark.
  void trim();

 private:
  const std::size_t growth_;
  std::atomic<std::size_t> mark_;
  std::atomic<bool> trimming_{false};
};

}  // namespace vedided::shell
