// Internal to the tags module: the stretch of a file that one write changes all at once or not at
// all. A kill can cut one write between the memory pages it fills, but not inside one, so bytes
// that all lie in one block of the smallest page size are written whole or not at all.
#pragma once

#include <cstdint>

namespace vedided::tags::internal {

inline constexpr uint64_t kUncutBlock = 4096;

// Whether the bytes from `first` up to `end` (past `first`) lie in one such block.
inline bool same_block(uint64_t first, uint64_t end) {
  return first / kUncutBlock == (end - 1) / kUncutBlock;
}

}  // namespace vedided::tags::internal
