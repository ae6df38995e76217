#include "shell/allocator_tuning.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

#include "test_support/child_process.h"

namespace vedided::shell {
namespace {

// Non-mapped bytes the allocator holds from the system, over all arenas.
std::size_t arena_bytes() { return ::mallinfo2().arena; }

// Keeps the compiler from dropping an allocation that is written and freed unread.
char* volatile g_escape = nullptr;

char* touched_block(std::size_t bytes) {
  char* block = static_cast<char*>(std::malloc(bytes));
  std::memset(block, 1, bytes);
  g_escape = block;
  return block;
}

// What a worker thread leaves in its arena after a large command: a large block freed first
// (which, with the default thresholds, raises them far above what follows), then many medium
// blocks freed. With the thresholds fixed, the arena's free top goes back as the blocks are freed.
TEST(AllocatorTuning, WorkerArenaGivesBackItsFreeTop) {
  constexpr std::size_t kLarge = std::size_t{16} << 20;
  constexpr std::size_t kMedium = std::size_t{256} << 10;
  constexpr int kMediumCount = 64;  // 16 MiB in all
  const std::string not_run = test_support::in_child(
      [] { return fix_allocator_thresholds().ok() ? "" : "the allocator refused the thresholds"; },
      [] {
        std::size_t before = 0;
        std::size_t after = 0;
        std::thread worker([&] {
          std::free(touched_block(kLarge));
          // Reserved first, so that nothing else lands between the blocks and the arena's top.
          std::vector<char*> blocks;
          blocks.reserve(kMediumCount);
          before = arena_bytes();
          for (int i = 0; i < kMediumCount; ++i) blocks.push_back(touched_block(kMedium));
          for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
          after = arena_bytes();
        });
        worker.join();
        // What stays is below the trim threshold, far from the 16 MiB that were freed.
        EXPECT_LE(after, before + 2 * kAllocatorTrimThreshold);
      });
  if (!not_run.empty()) GTEST_SKIP() << not_run;
}

}  // namespace
}  // namespace vedided::shell
