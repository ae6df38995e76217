/*
 * Turns tray menu choices into window and exit actions. The running flag is cleared before the
 * exit request, so code that runs during shutdown already sees it cleared.
 */
#include "host/gtk/close_and_tray.h"

#include <atomic>

#include "host/gtk/app_config.h"
#include "shell/app_state.h"

namespace vedided::host::gtk {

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
