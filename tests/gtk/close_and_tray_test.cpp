#include "host/gtk/close_and_tray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/test_host.h"

namespace vedided::host::gtk {
namespace {

using test_support::TestHost;

class CloseAndTray : public ::testing::Test {
 protected:
  // The running flag is process-wide; every case starts from a running application.
  void SetUp() override { shell::app_running().store(true); }
  void TearDown() override { shell::app_running().store(true); }

  bool close_request() {
    return handle_window_event(state_, host_,
                               WindowEvent{"main", WindowEvent::Kind::kCloseRequested});
  }

  shell::AppState state_;
  TestHost host_;
};

TEST_F(CloseAndTray, OnlyTheExactTrayActionHidesInsteadOfClosing) {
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
    host_.main_window().calls.clear();
    host_.main_window().visible = true;
    ASSERT_TRUE(state_.close_action.set(c.action).ok());
    EXPECT_EQ(close_request(), c.vetoed) << '"' << c.action << '"';
    EXPECT_EQ(host_.main_window().visible, !c.vetoed) << '"' << c.action << '"';
    EXPECT_TRUE(shell::app_running().load());
  }
}

TEST_F(CloseAndTray, FailedHideStillVetoesAndPoisonedLockCloses) {
  ASSERT_TRUE(state_.close_action.set("minimize_to_tray").ok());
  host_.main_window().fail = true;
  EXPECT_TRUE(close_request());
  state_.close_action.poison();
  EXPECT_FALSE(close_request());
}

TEST_F(CloseAndTray, DestructionClearsTheRunningFlagAndOtherEventsDoNothing) {
  EXPECT_FALSE(handle_window_event(state_, host_, WindowEvent{"main", WindowEvent::Kind::kOther}));
  EXPECT_TRUE(shell::app_running().load());
  EXPECT_FALSE(
      handle_window_event(state_, host_, WindowEvent{"main", WindowEvent::Kind::kDestroyed}));
  EXPECT_FALSE(shell::app_running().load());
  // Showing the window again does not set it back.
  handle_tray_menu_event(host_, kShowWindowItem);
  EXPECT_FALSE(shell::app_running().load());
}

TEST_F(CloseAndTray, ShowWindowShowsRestoresAndFocusesInOrderDespiteFailures) {
  host_.main_window().visible = false;
  host_.main_window().minimized = true;
  handle_tray_menu_event(host_, kShowWindowItem);
  EXPECT_EQ(host_.main_window().calls, (std::vector<std::string>{"show", "unminimize", "focus"}));
  EXPECT_TRUE(host_.main_window().visible);
  EXPECT_FALSE(host_.main_window().minimized);

  host_.main_window().calls.clear();
  host_.main_window().fail = true;
  handle_tray_menu_event(host_, kShowWindowItem);
  EXPECT_EQ(host_.main_window().calls, (std::vector<std::string>{"show", "unminimize", "focus"}));
  EXPECT_FALSE(host_.exit_code());
}

TEST_F(CloseAndTray, QuitClearsTheFlagAndExitsWithZero) {
  handle_tray_menu_event(host_, "something_else");
  EXPECT_FALSE(host_.exit_code());
  EXPECT_TRUE(host_.main_window().calls.empty());
  handle_tray_menu_event(host_, kQuitItem);
  EXPECT_FALSE(shell::app_running().load());
  EXPECT_EQ(host_.exit_code(), 0);
}

TEST_F(CloseAndTray, MissingWindowMakesShowDoNothing) {
  host_.remove_main_window();
  handle_tray_menu_event(host_, kShowWindowItem);
  EXPECT_FALSE(host_.exit_code());
  EXPECT_TRUE(shell::app_running().load());
}

}  // namespace
}  // namespace vedided::host::gtk
