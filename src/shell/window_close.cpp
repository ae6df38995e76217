/*
 * Maps window events to a veto decision and to changes of window visibility or the running flag.
 */
#include "shell/window_close.h"

#include <atomic>
#include <string>

namespace vedided::shell {

bool handle_window_event(AppState& state, host::Host& host, const host::WindowEvent& event) {
  switch (event.kind) {
    case host::WindowEvent::Kind::kCloseRequested: {
      Result<std::string> action = state.close_action.get();
      if (!action || *action != kCloseActionMinimizeToTray) return false;
      // The veto stands even when the window is not found or hiding it fails, since both results
      // are ignored.
      if (host::WindowOps* w = host.window(event.window)) (void)w->hide();
      return true;
    }
    case host::WindowEvent::Kind::kDestroyed:
      app_running().store(false, std::memory_order_relaxed);
      return false;
    case host::WindowEvent::Kind::kOther:
      return false;
  }
  return false;
}

}  // namespace vedided::shell
