// What a program built on the desktop host may add to it: more commands and hooks that observe
// the running application. The desktop program adds nothing; the desktop smoke test uses them to
// drive the real host from inside.
#pragma once

#include <functional>
#include <vector>

#include "host/gtk/desktop_host.h"
#include "shell/app_state.h"
#include "shell/command.h"

namespace vedided::host::gtk {

struct RunOptions {
  std::vector<shell::CommandDescriptor> extra_commands;
  // Main thread, at the end of the setup hook (after the media server and the tray).
  std::function<void(DesktopHost&, shell::AppState&)> on_setup;
  // Main thread, each time the page has finished loading.
  std::function<void(DesktopHost&)> on_page_loaded;
};

// run() with `options`; the same exit codes.
int run_with(int argc, char** argv, RunOptions options);

}  // namespace vedided::host::gtk
