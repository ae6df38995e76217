/*
 * Covers how a Locked value refuses use after a callback throws, and how clock times become
 * unsigned milliseconds.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/clock.h"
#include "common/locked.h"

namespace vedided {
namespace {

TEST(Locked, FailedHolderPoisonsForGood) {
  Locked<std::string> v("exit");
  EXPECT_EQ(*v.get(), "exit");
  ASSERT_TRUE(v.set("minimize_to_tray").ok());
  EXPECT_THROW(v.with([](std::string& s) {
    s = "half";
    throw std::runtime_error("boom");
  }),
               std::runtime_error);
  EXPECT_TRUE(v.poisoned());
  EXPECT_EQ(v.get().error(), "state poisoned");
  EXPECT_EQ(v.set("exit").error(), "state poisoned");
  // The throw left "half" in the string, so even a callback that just reads the size gets the
  // error.
  auto r = v.with([](std::string& s) { return s.size(); });
  EXPECT_EQ(r.error(), "state poisoned");
}

TEST(Clock, BeforeTheEpochIsZero) {
  using namespace std::chrono;
  // A plain cast of -5 to unsigned would wrap to a huge number.
  EXPECT_EQ(millis_since_epoch(system_clock::time_point(milliseconds(-5))), 0u);
  EXPECT_EQ(millis_since_epoch(system_clock::time_point(milliseconds(1234))), 1234u);
  EXPECT_GT(now_millis(), 1'700'000'000'000u);
}

}  // namespace
}  // namespace vedided
