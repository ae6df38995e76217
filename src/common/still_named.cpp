/*
 * Looks a name up again and compares what stands there with an earlier stat of the opened file.
 */
#include "common/still_named.h"

#include <fcntl.h>

#include <cerrno>

namespace vedided::fs {

Status still_named(int folder, const char* name, const struct stat& opened, FsEnv& env) {
  struct stat named {};
  const int err = env.stat_at(folder, name, named, AT_SYMLINK_NOFOLLOW);
  if (err == ENOENT || err == ENOTDIR) return Error{kChangedMeanwhile};
  if (err != 0) return errno_error(err);
  // Inode numbers are unique only within one device, so both must match.
  if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
    return Error{kChangedMeanwhile};
  }
  return ok_status();
}

}  // namespace vedided::fs
