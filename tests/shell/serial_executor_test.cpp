/*
 * Checks that SerialExecutor runs posted tasks one at a time, in the order each posting thread
 * gave them, and that a throwing task does not end it. The first test also relies on the
 * destructor to run whatever is still queued before the results are read.
 */
#include "shell/serial_executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vedided::host {
namespace {

TEST(SerialExecutor, RunsPostsFromManyThreadsOneAtATimeKeepingEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  {
    SerialExecutor executor;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
      posters.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) {
          executor.post([&, t, i] {
            // A task that starts while another is inside gets 1 rather than 0 from fetch_add and
            // sets the flag.
            if (inside.fetch_add(1) != 0) overlapped = true;
            seen[t].push_back(i);
            inside.fetch_sub(1);
          });
        }
      });
    }
    // All posters must have finished before the scope ends, or one could post to an executor that
    // is being destroyed.
    for (auto& p : posters) p.join();
  }  // the destructor runs what is queued
  EXPECT_FALSE(overlapped);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(seen[t][i], i);
  }
}

TEST(SerialExecutor, AThrowingTaskDoesNotStopTheExecutor) {
  SerialExecutor executor;
  std::promise<bool> after;
  executor.post([] { throw std::runtime_error("boom"); });
  executor.post([&] { after.set_value(true); });
  EXPECT_TRUE(after.get_future().get());
}

}  // namespace
}  // namespace vedided::host
