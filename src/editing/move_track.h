// move_track_to_directory: moves one audio file of the library into another folder under the root
// (its ".lrc" lyric file along when that name is free there), renames the track's record in the
// library cache, and replies with the track at its new place. Main thread; the library root stays
// locked for the whole call. Never replaces a file: a taken name fails the move. The root folder
// is opened once; the two folders, the track, its lyric file and the cache are reached beneath it
// by descriptor (track_rename_at.h), so a folder swapped for a link meanwhile moves nothing
// outside the root.
#pragma once

#include <string_view>

#include "common/fs_env.h"
#include "common/result.h"
#include "library/track.h"
#include "shell/app_state.h"

namespace vedided::editing {

// Errors before anything changes: the path guard's texts, "canonicalize target failed: {}",
// "target directory not under library root", "target path is not a directory", "invalid file
// name", "move file failed: {}" (a folder on the way that now leads out of the root, and a lyric
// move that fails, after which the track is moved back, included). After the file moved (it stays
// moved): "metadata failed: {}", "duration since failed: {}", "read cache failed: {}", "parse
// cache failed: {}" and the quick hash's texts. A lyric file whose name is taken in the target
// folder stays behind, and a cache that cannot be written is no failure. Every file-system call
// of the move and of the cache step goes through `env`.
Result<library::TrackV2> move_track_to_directory(shell::AppState& state, std::string_view abs_path,
                                                 std::string_view target_dir, fs::FsEnv& env);

}  // namespace vedided::editing
