/*
 * Fixes glibc's trim threshold, then its mapping threshold, stopping at the first refusal.
 */
#include "shell/allocator_tuning.h"

#include <malloc.h>

namespace vedided::shell {

// The casts to int lose nothing: the values are 2097152 and 4194304.
Status fix_allocator_thresholds() {
  // mallopt returns 0 when it refuses a value.
  if (::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kAllocatorTrimThreshold)) == 0) {
    return Error{"the allocator refused the trim threshold"};
  }
  if (::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kAllocatorMmapThreshold)) == 0) {
    return Error{"the allocator refused the mapping threshold"};
  }
  return ok_status();
}

}  // namespace vedided::shell
