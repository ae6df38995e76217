// Whether a name still names the file that a command opened: the one look that every step taking
// a name again after it opened the file by that name (a rename, the hand-over to the trash, a
// save's rename) makes first. Any thread; the look goes through `env`.
#pragma once

#include <sys/stat.h>

#include "common/fs_env.h"
#include "common/result.h"

namespace vedided::fs {

// The text of a file that its name no longer names.
inline constexpr const char* kChangedMeanwhile = "the file changed on disk meanwhile";

// Ok when `name` in the folder open as `folder` (AT_FDCWD for a path), not followed when it is a
// link, is the inode `opened` describes. kChangedMeanwhile when another entry or none stands there
// (ENOENT, or ENOTDIR: a folder on the way is no longer one); the system's text when the name
// cannot be looked at otherwise.
Status still_named(int folder, const char* name, const struct stat& opened, FsEnv& env);

}  // namespace vedided::fs
