/*
 * Drives the tray menu handler with item ids against a recording test host, then reads back the
 * window calls, the exit code and the process-wide running flag. Showing must go through its three
 * window steps in order, quitting must clear the flag and ask for exit code zero. An unknown item
 * or a missing window must leave the application running.
 */
#include "host/gtk/close_and_tray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/app_state.h"
#include "test_support/test_host.h"

namespace vedided::host::gtk {
namespace {

using test_support::TestHost;

class CloseAndTray : public ::testing::Test {
 protected:
  // The running flag is process-wide; every case starts from a running application.
  void SetUp() override { shell::app_running().store(true); }
  // The quit case leaves the flag false, which later tests in this process would otherwise see.
  void TearDown() override { shell::app_running().store(true); }

  TestHost host_;
};

TEST_F(CloseAndTray, ShowWindowShowsRestoresAndFocusesInOrderDespiteFailures) {
  host_.main_window().visible = false;
  host_.main_window().minimized = true;
  handle_tray_menu_event(host_, kShowWindowItem);
  EXPECT_EQ(host_.main_window().calls, (std::vector<std::string>{"show", "unminimize", "focus"}));
  EXPECT_TRUE(host_.main_window().visible);
  EXPECT_FALSE(host_.main_window().minimized);

  host_.main_window().calls.clear();
  // A failing step must not keep the ones after it from being tried.
  host_.main_window().fail = true;
  handle_tray_menu_event(host_, kShowWindowItem);
  EXPECT_EQ(host_.main_window().calls, (std::vector<std::string>{"show", "unminimize", "focus"}));
  EXPECT_FALSE(host_.exit_code());
}

TEST_F(CloseAndTray, QuitClearsTheFlagAndExitsWithZeroAndShowDoesNotSetItBack) {
  handle_tray_menu_event(host_, "something_else");
  EXPECT_FALSE(host_.exit_code());
  EXPECT_TRUE(host_.main_window().calls.empty());
  handle_tray_menu_event(host_, kQuitItem);
  EXPECT_FALSE(shell::app_running().load());
  EXPECT_EQ(host_.exit_code(), 0);
  // Showing the window after quitting must not revive the application.
  handle_tray_menu_event(host_, kShowWindowItem);
  EXPECT_FALSE(shell::app_running().load());
}

TEST_F(CloseAndTray, MissingWindowMakesShowDoNothing) {
  host_.remove_main_window();
  handle_tray_menu_event(host_, kShowWindowItem);
  EXPECT_FALSE(host_.exit_code());
  EXPECT_TRUE(shell::app_running().load());
}

}  // namespace
}  // namespace vedided::host::gtk
