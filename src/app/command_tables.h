// Every command of the application: the tables of all subsystems, each owning its own commands.
#pragma once

#include <vector>

#include "shell/command.h"

namespace vedided::app {

std::vector<shell::CommandDescriptor> all_command_tables();

}  // namespace vedided::app
