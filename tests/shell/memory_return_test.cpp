// Memory that commands leave with the allocator goes back to the system once no command has run
// for a moment, and never between back-to-back commands.
#include "shell/memory_return.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

#include "shell/dispatch_fixture.h"
#include "test_support/patience.h"

namespace vedided::shell {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
using test_support::kPatience;

// Fills 96 MiB in small blocks and frees all but the last (kept in `pins`), so that the freed
// memory lies below the heap's top, where only a trim returns it: the last block comes from the
// top, since the earlier ones have used up every hole below.
bool churn(std::vector<void*>& pins) {
  constexpr std::size_t kBlocks = 96 * kMiB / 4000;
  std::vector<void*> blocks;
  blocks.reserve(kBlocks);
  for (std::size_t i = 0; i < kBlocks; ++i) {
    void* b = std::malloc(4000);
    std::memset(b, 1, 4000);
    blocks.push_back(b);
  }
  pins.push_back(blocks.back());
  blocks.pop_back();
  for (void* b : blocks) std::free(b);
  return true;
}

// An idle timer that the test fires by hand, and the outcomes of the checks it led to.
class ManualIdle {
 public:
  MemoryReturn::Options options() {
    MemoryReturn::Options o;
    o.timer = [this](std::chrono::milliseconds, std::function<void()> fire) {
      std::lock_guard<std::mutex> lock(mutex_);
      waits_.push_back(std::move(fire));
      changed_.notify_all();
    };
    o.on_checked = [this](bool trimmed) {
      std::lock_guard<std::mutex> lock(mutex_);
      checks_.push_back(trimmed);
    };
    return o;
  }

  // Waits until `n` idle waits have begun (a reply from another thread ends its work a little
  // after the caller sees the reply).
  bool waits_begun(std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return waits_.size() >= n; });
  }
  std::size_t waits() {
    std::lock_guard<std::mutex> lock(mutex_);
    return waits_.size();
  }
  void fire(std::size_t i) {
    std::function<void()> f;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      f = waits_.at(i);
    }
    f();
  }
  std::vector<bool> checks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return checks_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::function<void()>> waits_;
  std::vector<bool> checks_;
};

TEST(MemoryReturn, HandsBackOnceIdleNeverBetweenBackToBackCommands) {
  for (Runs runs : {Runs::kSync, Runs::kAsync}) {
    SCOPED_TRACE(runs == Runs::kSync ? "sync" : "async");
    std::vector<void*> pins;
    ManualIdle idle;
    testing::DispatchFixture fx({make_command("churn", runs, [&pins] { return churn(pins); }),
                                 make_command("small", runs, [] { return true; })},
                                true, idle.options());
    const std::size_t before = resident_bytes();
    ASSERT_GT(before, 0u);

    EXPECT_EQ(fx.reply_text("churn"), "true");
    ASSERT_TRUE(idle.waits_begun(1));
    // Nothing is handed back right after the reply: the next command would fault it in again.
    EXPECT_TRUE(idle.checks().empty());
    EXPECT_GT(resident_bytes(), before + 64 * kMiB);

    // A command that arrives before the wait ends cancels it; its own end starts a new one.
    EXPECT_EQ(fx.reply_text("small"), "true");
    ASSERT_TRUE(idle.waits_begun(2));
    idle.fire(0);
    EXPECT_TRUE(idle.checks().empty());
    EXPECT_GT(resident_bytes(), before + 64 * kMiB);

    idle.fire(1);
    EXPECT_EQ(idle.checks(), std::vector<bool>{true});
    EXPECT_LT(resident_bytes(), before + 32 * kMiB);
    EXPECT_EQ(idle.waits(), 2u);
    for (void* p : pins) std::free(p);
  }
}

TEST(MemoryReturn, OtherWorkAsksForTheHandBackOnlyWhileNoWorkRuns) {
  ManualIdle idle;
  MemoryReturn memory(idle.options());
  memory.begin_work();
  memory.hand_back_when_idle();  // a server's connections closed while a command runs
  EXPECT_EQ(idle.waits(), 0u);
  memory.end_work();
  memory.hand_back_when_idle();
  ASSERT_EQ(idle.waits(), 2u);
  idle.fire(0);  // replaced by the later wait
  EXPECT_TRUE(idle.checks().empty());
  idle.fire(1);
  EXPECT_EQ(idle.checks(), std::vector<bool>{false});  // nothing had grown
}

// A command's handle gives the dispatcher's own instance, the one other parts (the transfer
// server) are given: a hand-back asked for while a command runs waits for its end, and the
// dispatcher's count of running commands is the one that decides.
TEST(MemoryReturn, CommandsReachTheDispatchersOneInstance) {
  ManualIdle idle;
  std::shared_ptr<MemoryReturn> seen;
  testing::DispatchFixture fx({make_command(
                                  "ask_hand_back", Runs::kSync,
                                  [&seen](AppHandle app) {
                                    seen = app.memory_return();
                                    if (seen) seen->hand_back_when_idle();
                                    return true;
                                  },
                                  app_handle())},
                              true, idle.options());
  EXPECT_EQ(fx.reply_text("ask_hand_back"), "true");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen.get(), &fx.dispatcher().memory_return());
  // Asked inside the command, the hand-back began no wait; the command's end began the one.
  ASSERT_TRUE(idle.waits_begun(1));
  EXPECT_EQ(idle.waits(), 1u);
  seen->hand_back_when_idle();  // asked once nothing runs: a wait of its own
  EXPECT_EQ(idle.waits(), 2u);
}

TEST(MemoryReturn, OwnTimerHandsBackAfterTheIdleTime) {
  std::vector<void*> pins;
  auto checked = std::make_shared<std::promise<bool>>();
  MemoryReturn::Options options;
  options.idle = std::chrono::milliseconds(50);
  options.on_checked = [checked, once = std::make_shared<std::once_flag>()](bool trimmed) {
    std::call_once(*once, [&] { checked->set_value(trimmed); });
  };
  testing::DispatchFixture fx({make_command("churn", Runs::kSync, [&pins] { return churn(pins); })},
                              true, std::move(options));
  const std::size_t before = resident_bytes();
  EXPECT_EQ(fx.reply_text("churn"), "true");
  auto outcome = checked->get_future();
  ASSERT_EQ(outcome.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(outcome.get());
  EXPECT_LT(resident_bytes(), before + 32 * kMiB);
  for (void* p : pins) std::free(p);
}

}  // namespace
}  // namespace vedided::shell
