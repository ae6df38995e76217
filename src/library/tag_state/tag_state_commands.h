// The tag-state commands of the page: read_tag_state (libraryRoot) and write_tag_state
// (libraryRoot, state as any JSON value), both synchronous on the main thread.
#pragma once

#include <vector>

#include "shell/command.h"

namespace vedided::library {

std::vector<shell::CommandDescriptor> tag_state_commands();

}  // namespace vedided::library
