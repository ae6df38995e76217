// Every command of the application, assembled from each built subsystem's own table.
#pragma once

#include <vector>

#include "shell/command.h"

namespace vedided::app {

std::vector<shell::CommandDescriptor> all_command_tables();

}  // namespace vedided::app
