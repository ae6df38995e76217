// What closing the window and the tray menu do, over the platform seams. Main thread only.
//
// A close request is vetoed, and the window hidden, only when the close action is exactly
// "minimize_to_tray" (a poisoned lock reads as "exit"); otherwise the window closes and, being
// the only one, ends the application. The window's destruction clears the running flag.
#pragma once

#include <string_view>

#include "host/application.h"
#include "host/host.h"
#include "shell/app_state.h"

namespace vedided::host::gtk {

inline constexpr const char* kShowWindowItem = "show_window";
inline constexpr const char* kShowWindowText = "显示主窗口";
inline constexpr const char* kQuitItem = "quit_app";
inline constexpr const char* kQuitText = "退出";

// True to veto the close request.
bool handle_window_event(shell::AppState& state, host::Host& host, const host::WindowEvent& event);

// Shows, restores and focuses the window `main`, each step's failure ignored; nothing when the
// window does not exist.
void show_main_window(host::Host& host);

// `show_window`: show_main_window. `quit_app`: clears the running flag and asks the host to exit
// with code 0. Any other id: nothing.
void handle_tray_menu_event(host::Host& host, std::string_view id);

}  // namespace vedided::host::gtk
