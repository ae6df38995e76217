// The async runtime and the blocking pool run on threads of their own; blocking work never
// occupies the async threads.
#include "shell/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "shell/pending.h"
#include "test_support/patience.h"

namespace vedided::shell {
namespace {

TEST(Runtime, BlockingWorkLeavesTheAsyncThreadFree) {
  Runtime runtime(/*async_threads=*/1, /*blocking_threads=*/2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<std::thread::id> blocking_thread, async_thread;

  runtime.blocking().post([&] {
    blocking_thread.set_value(std::this_thread::get_id());
    released.wait();
  });
  // With the blocking job still waiting, the one async thread still runs tasks.
  runtime.spawn([&] { async_thread.set_value(std::this_thread::get_id()); });
  auto async_id = async_thread.get_future();
  ASSERT_EQ(async_id.wait_for(test_support::kPatience), std::future_status::ready);
  std::thread::id a = async_id.get();
  std::thread::id b = blocking_thread.get_future().get();
  EXPECT_NE(a, b);
  EXPECT_NE(a, std::this_thread::get_id());
  release.set_value();
}

TEST(Runtime, TasksRunInParallelAndAThrowingTaskDoesNotStopTheLoop) {
  Runtime runtime(2, 1);
  runtime.spawn([] { throw std::runtime_error("task failed"); });
  // Two tasks that each wait for the other can only finish on two threads at once.
  std::promise<void> a_ready, b_ready;
  std::promise<void> both;
  std::atomic<int> done{0};
  auto a = a_ready.get_future().share();
  auto b = b_ready.get_future().share();
  runtime.spawn([&] {
    a_ready.set_value();
    b.wait();
    if (++done == 2) both.set_value();
  });
  runtime.spawn([&] {
    b_ready.set_value();
    a.wait();
    if (++done == 2) both.set_value();
  });
  EXPECT_EQ(both.get_future().wait_for(test_support::kPatience), std::future_status::ready);
}

TEST(Runtime, RunBlockingCompletesItsPendingFromThePool) {
  Runtime runtime(1, 1);
  std::promise<Result<int>> got;
  Pending<int> p = run_blocking(runtime.blocking(), []() -> Result<int> { return 7; });
  p.on_complete([&](Result<int> r) { got.set_value(std::move(r)); });
  EXPECT_EQ(*got.get_future().get(), 7);

  std::promise<Status> failed;
  run_blocking(runtime.blocking(), []() -> Status {
    throw std::runtime_error("io failed");
  }).on_complete([&](Status s) { failed.set_value(std::move(s)); });
  EXPECT_EQ(failed.get_future().get().error(), "io failed");
}

}  // namespace
}  // namespace vedided::shell
