// What a window event does to the application, over the host seams. Main thread only.
//
// A close request is vetoed, and the window hidden, only when the close action is exactly
// "minimize_to_tray" (a poisoned lock reads as "exit"); otherwise the window closes and, being
// the only one, ends the application. The window's destruction clears the running flag.
#pragma once

#include "platform/application.h"
#include "platform/host.h"
#include "shell/app_state.h"

namespace vedided::shell {

// True to veto the close request.
bool handle_window_event(AppState& state, host::Host& host, const host::WindowEvent& event);

}  // namespace vedided::shell
