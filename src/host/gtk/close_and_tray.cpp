#include "host/gtk/close_and_tray.h"

#include <atomic>
#include <string>

#include "host/gtk/app_config.h"

namespace vedided::host::gtk {

bool handle_window_event(shell::AppState& state, host::Host& host, const host::WindowEvent& event) {
  switch (event.kind) {
    case host::WindowEvent::Kind::kCloseRequested: {
      Result<std::string> action = state.close_action.get();
      if (!action || *action != shell::kCloseActionMinimizeToTray) return false;
      if (host::WindowOps* w = host.window(event.window)) (void)w->hide();
      return true;
    }
    case host::WindowEvent::Kind::kDestroyed:
      shell::app_running().store(false, std::memory_order_relaxed);
      return false;
    case host::WindowEvent::Kind::kOther:
      return false;
  }
  return false;
}

void show_main_window(host::Host& host) {
  host::WindowOps* w = host.window(kMainWindowLabel);
  if (w == nullptr) return;
  (void)w->show();
  (void)w->unminimize();
  (void)w->focus();
}

void handle_tray_menu_event(host::Host& host, std::string_view id) {
  if (id == kQuitItem) {
    shell::app_running().store(false, std::memory_order_relaxed);
    host.exit(0);
  } else if (id == kShowWindowItem) {
    show_main_window(host);
  }
}

}  // namespace vedided::host::gtk
