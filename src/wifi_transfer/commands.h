// The Wi-Fi transfer's commands for the page: the sync service's start and stop, the nearby
// devices, the sync progress, the library listing and the existing-file check, and the client
// commands towards a peer (phone_commands.h).
#pragma once

#include <vector>

#include "shell/command.h"

namespace vedided::wifi {

std::vector<shell::CommandDescriptor> commands();

}  // namespace vedided::wifi
