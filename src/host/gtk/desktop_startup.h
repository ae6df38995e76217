// The commands and services the desktop program hands to the shell's start-up: the
// command tables, the media server start, the tray, the close handling and the `music` scheme.
#pragma once

#include <vector>

#include "shell/startup.h"

namespace vedided::host::gtk {

class DesktopHost;

shell::StartupConfig desktop_startup_config(DesktopHost& host,
                                            std::vector<shell::CommandDescriptor> extra_commands);

}  // namespace vedided::host::gtk
