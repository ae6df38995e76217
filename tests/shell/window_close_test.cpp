/*
 * Sends close, destroy and other events to handle_window_event and checks its result, the main
 * window's visibility and the running flag. A true result vetoes the close. The choice between
 * hiding and closing comes from the close action held in the state, so the tests set that first
 * and then send the event. State and host are fresh for each test, but the running flag is shared
 * by the whole process and is therefore reset before and after each one.
 */
#include "shell/window_close.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support/test_host.h"

namespace vedided::shell {
namespace {

using host::WindowEvent;
using test_support::TestHost;

class WindowClose : public ::testing::Test {
 protected:
  // The running flag is process-wide; every case starts from a running application.
  void SetUp() override { app_running().store(true); }
  void TearDown() override { app_running().store(true); }

  bool close_request() {
    return handle_window_event(state_, host_,
                               WindowEvent{"main", WindowEvent::Kind::kCloseRequested});
  }

  AppState state_;
  TestHost host_;
};

TEST_F(WindowClose, OnlyTheExactTrayActionHidesInsteadOfClosing) {
  struct Case {
    std::string action;
    bool vetoed;
  };
  const Case cases[] = {{"minimize_to_tray", true},
                        {"exit", false},
                        {"Minimize_to_tray", false},
                        {" minimize_to_tray", false},
                        {"minimize_to_tray ", false},
                        {"", false},
                        {"hide", false}};
  for (const Case& c : cases) {
    // One host serves all rows, so the window is shown again first; otherwise the hide in the
    // first row would leave it hidden for the "exit" row.
    host_.main_window().calls.clear();
    host_.main_window().visible = true;
    ASSERT_TRUE(state_.close_action.set(c.action).ok());
    EXPECT_EQ(close_request(), c.vetoed) << '"' << c.action << '"';
    EXPECT_EQ(host_.main_window().visible, !c.vetoed) << '"' << c.action << '"';
    EXPECT_TRUE(app_running().load());
  }
}

TEST_F(WindowClose, FailedHideStillVetoesAndPoisonedLockCloses) {
  ASSERT_TRUE(state_.close_action.set("minimize_to_tray").ok());
  host_.main_window().fail = true;
  EXPECT_TRUE(close_request());
  // The same request was vetoed just above, so the change from true to false comes from the
  // poisoned lock alone.
  state_.close_action.poison();
  EXPECT_FALSE(close_request());
}

TEST_F(WindowClose, DestructionClearsTheRunningFlagAndOtherEventsDoNothing) {
  EXPECT_FALSE(handle_window_event(state_, host_, WindowEvent{"main", WindowEvent::Kind::kOther}));
  EXPECT_TRUE(app_running().load());
  EXPECT_FALSE(
      handle_window_event(state_, host_, WindowEvent{"main", WindowEvent::Kind::kDestroyed}));
  EXPECT_FALSE(app_running().load());
}

}  // namespace
}  // namespace vedided::shell
