// What the tray menu does, over the platform seams. Main thread only. Window events are
// handled by shell::handle_window_event.
#pragma once

#include <string_view>

#include "platform/application.h"
#include "platform/host.h"

namespace vedided::host::gtk {

inline constexpr const char* kShowWindowItem = "show_window";
inline constexpr const char* kShowWindowText = "显示主窗口";
inline constexpr const char* kQuitItem = "quit_app";
inline constexpr const char* kQuitText = "退出";

// Shows, restores and focuses the window `main`, each step's failure ignored; nothing when the
// window does not exist.
void show_main_window(host::Host& host);

// `show_window`: show_main_window. `quit_app`: clears the running flag and asks the host to exit
// with code 0. Any other id: nothing.
void handle_tray_menu_event(host::Host& host, std::string_view id);

}  // namespace vedided::host::gtk
