// The shell's own commands: `media_base_url` (synchronous, main thread).
#pragma once

#include <vector>

#include "shell/command.h"

namespace vedided::shell {

std::vector<CommandDescriptor> commands();

}  // namespace vedided::shell
