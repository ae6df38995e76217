// The editing module's commands of the page: the plain file operations (ensure_dir, file_exists,
// delete_file, read_text_file, write_text_file; paths as passed), add_track_to_playlist and
// move_track_to_directory. All synchronous (main thread).
#pragma once

#include <vector>

#include "shell/command.h"

namespace vedided::editing {

std::vector<shell::CommandDescriptor> commands();

}  // namespace vedided::editing
