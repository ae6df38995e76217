// The Wi-Fi commands that act as a client of a peer's transfer server: its manifest, the device
// check, the push of one file and the two pull steps. Each runs its one exchange on the blocking
// pool; none needs the sync service.
#pragma once

#include <vector>

#include "shell/command.h"

namespace vedided::wifi {

std::vector<shell::CommandDescriptor> phone_commands();

}  // namespace vedided::wifi
