// Memory that a command leaves with the allocator goes back to the system once it has replied.
#include "shell/memory_return.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "shell/dispatch_fixture.h"

namespace vedided::shell {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Fills 96 MiB in small blocks and frees them, keeping one later block alive (in `pins`) so that
// the freed memory lies below the heap's top, where only a trim returns it.
bool churn(std::vector<void*>& pins) {
  std::vector<void*> blocks;
  for (std::size_t i = 0; i < 96 * kMiB / 4000; ++i) {
    void* b = std::malloc(4000);
    std::memset(b, 1, 4000);
    blocks.push_back(b);
  }
  pins.push_back(std::malloc(64));
  for (void* b : blocks) std::free(b);
  return true;
}

TEST(MemoryReturn, WhatALargeCommandFreedGoesBackAfterItsReply) {
  for (Runs runs : {Runs::kSync, Runs::kAsync}) {
    SCOPED_TRACE(runs == Runs::kSync ? "sync" : "async");
    std::vector<void*> pins;
    testing::DispatchFixture fx({make_command("churn", runs, [&pins] { return churn(pins); })});
    const std::size_t before = resident_bytes();
    ASSERT_GT(before, 0u);
    EXPECT_EQ(fx.reply_text("churn"), "true");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (resident_bytes() > before + 32 * kMiB && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_LT(resident_bytes(), before + 32 * kMiB);
    for (void* p : pins) std::free(p);
  }
}

}  // namespace
}  // namespace vedided::shell
