// The editing module's commands of the page: the plain file operations (ensure_dir, file_exists,
// delete_file, read_text_file, write_text_file; paths as passed), the shell commands (open_folder,
// open_file_properties, open_external_link, check_cue_for_audio_command), add_track_to_playlist,
// update_track_metadata, batch_update_metadata, get_cover_art, apply_cover_art,
// move_track_to_directory, delete_track_to_trash and batch_delete_tracks (synchronous, main
// thread), and batch_rename_tracks (a task of the async runtime, with progress events).
#pragma once

#include <vector>

#include "shell/command.h"

namespace vedided::editing {

std::vector<shell::CommandDescriptor> commands();

}  // namespace vedided::editing
