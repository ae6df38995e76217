// Internal to the tags module: the track that a tag write changes, reached beneath the library
// root by descriptor, with the folder that really holds it. The track is opened through
// fs::open_beneath (a link inside the root is followed, once, and stays inside), then the folder
// its real path names is opened beneath the root too and must hold the opened inode under that
// name: every later step (the in-place write, the temporary, the rename, the folder fsync) works on
// these descriptors, so a link swapped in after the page's path was checked cannot lead the write
// outside the root. Blocking; any thread.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "common/fs_env.h"
#include "common/open_file.h"
#include "common/result.h"
#include "common/still_named.h"
#include "common/unique_fd.h"
#include "tags/save_root.h"

namespace vedided::tags::internal {

inline constexpr const char* kChangedMeanwhile = fs::kChangedMeanwhile;

struct TrackBeneath {
  fs::OpenFile file;      // the track: a regular file, open with the access asked for
  struct stat opened {};  // its status when opened
  UniqueFd folder;        // the folder holding it, read-only (fsync works), or O_PATH when the
                          // folder may not be read
  std::string name;       // the track's name in `folder`
};

// Opens `path` (at or beneath the canonical folder `root`) for `access` (O_RDONLY or O_RDWR),
// never waiting on a FIFO or device. Errors: "path leads outside the root folder", the system's
// text ("No such file or directory", "Is a directory", "Not a regular file (FIFO)", "Permission
// denied", ...), or kChangedMeanwhile when the folder no longer holds the file under its name
// (another inode stands there, or the look at the name finds nothing: ENOENT, or ENOTDIR where the
// folder is no longer one). Every open, status and look on the way (the root, the track, the
// place it really lies, its folder) goes through `env`. The root is the descriptor `root` carries
// when it has one (the command's own open of it), else opened by its path.
Result<TrackBeneath> open_track_beneath(const SaveRoot& root, const std::filesystem::path& path,
                                        int access, fs::FsEnv& env);

// Whether the track, open as `fd` (its own descriptor, which may have been handed on), is unchanged
// since it was opened (the same inode, size, modification and change times) and still the file
// its folder names: kChangedMeanwhile otherwise (ENOENT and ENOTDIR at its name count as
// changed), or the system's text when it cannot be looked at. Both looks go through `env`.
Status unchanged_since_opened(const TrackBeneath& track, int fd, fs::FsEnv& env);

}  // namespace vedided::tags::internal
