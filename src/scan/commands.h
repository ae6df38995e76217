// The library scan's command for the dispatcher's table: scan_library_v2_command (async;
// libraryRoot).
#pragma once

#include <vector>

#include "shell/command.h"

namespace vedided::scan {

std::vector<shell::CommandDescriptor> commands();

}  // namespace vedided::scan
