// The library store commands of the page: load_settings, save_settings, pick_library_dir (the
// host's folder picker), load_library_cache and save_library_cache, all synchronous (main thread).
// The settings live in the folder that shell::resolve_data_dir() gives at each call.
#pragma once

#include <vector>

#include "shell/command.h"

namespace vedided::library {

std::vector<shell::CommandDescriptor> commands();

}  // namespace vedided::library
