// The editing module's commands of the page: the plain file operations (ensure_dir, file_exists,
// delete_file, read_text_file, write_text_file; paths as passed) and add_track_to_playlist. All
// synchronous (main thread).
#pragma once

#include <vector>

#include "shell/command.h"

namespace vedided::editing {

std::vector<shell::CommandDescriptor> commands();

}  // namespace vedided::editing
