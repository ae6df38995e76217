// The allocator's trim and mapping thresholds, fixed at start-up. By default glibc raises both
// each time a large mapped block is freed (up to 32 MiB to map, 64 MiB to trim), and the free top
// of a worker thread's arena goes back to the system only when it exceeds the trim threshold,
// which malloc_trim does not change: after a large library's commands, tens of megabytes stayed
// resident in the runtime's arenas. Fixed values switch the raise off, so every arena gives its
// free top back as it frees. Call it on the main thread before any other thread starts.
#pragma once

#include <cstddef>

#include "common/result.h"

namespace vedided::shell {

// A free arena top above this goes back to the system when a block is freed.
inline constexpr std::size_t kAllocatorTrimThreshold = std::size_t{2} << 20;
// Blocks of this size and larger are mapped on their own and unmapped when freed.
inline constexpr std::size_t kAllocatorMmapThreshold = std::size_t{4} << 20;

// Sets both thresholds; an error names the one the allocator refused (the other may be set).
Status fix_allocator_thresholds();

}  // namespace vedided::shell
