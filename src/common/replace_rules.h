// What a folder lets the process do with the names it holds, known before any file is written:
// whether a name may be removed or renamed over at all (append-only and immutable folders keep
// every name), and whether the process may replace one file's name (a sticky folder lets only the
// owner of the file or of the folder, or a holder of CAP_FOWNER, replace it), and whether a file
// the process makes can be what the old one was (its owner and group). Writers that would
// otherwise make a temporary and then find the rename refused, or put a file of another owner in
// the old one's place, ask here first. The inode flags and
// the folder's status are read through `env`; a folder whose flags cannot be read (a file system
// without them) counts as keeping none. Any thread.
#pragma once

#include <sys/types.h>

#include "common/fs_env.h"

namespace vedided::fs {

// Whether the folder open as `folder` (any descriptor, O_PATH included) is append-only or
// immutable: a name made in it can never be removed or renamed.
bool folder_keeps_its_names(int folder, FsEnv& env);

// Whether the process may rename another file over the name of a file owned by `owner` in the
// folder open as `folder`: not where the folder keeps its names, nor where it is sticky and
// neither the folder nor the file belongs to the process's effective user (unless it holds
// CAP_FOWNER). A folder whose status cannot be read counts as letting it.
bool folder_lets_replace(int folder, uid_t owner, FsEnv& env);

// Whether the process can give a file it makes the owner `uid` and the group `gid`: the owner
// only when it is the process's effective user, the group only when the process is a member of
// it (effective or supplementary), either one with CAP_CHOWN.
bool may_give_owner(uid_t uid, gid_t gid);

}  // namespace vedided::fs
