// The tag-state commands of the page: read_tag_state (libraryRoot) and write_tag_state
// (libraryRoot, state as any JSON value), both synchronous on the main thread.
#pragma once

#include <vector>

#include "shell/command.h"

namespace vedided::library::tag_state {

std::vector<shell::CommandDescriptor> commands();

}  // namespace vedided::library::tag_state
