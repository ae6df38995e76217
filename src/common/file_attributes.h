// What a file that replaces another keeps of it, read from the old file's open descriptor and
// given to the new one: owner and group (the group alone where the owner cannot be given; chown
// before chmod, which a change of owner may undo), permission bits, extended attributes (ACLs
// included; those the process may not read or set are left out) and the inode flags a user may
// set (nodump, noatime, ...), never immutable or append-only, which would stop the new file's
// rename. Through an FsEnv; failures are errno values. Any thread.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/fs_env.h"

namespace vedided::fs {

struct FileAttributes {
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;  // permission bits (07777)
  std::vector<std::pair<std::string, std::string>> xattrs;
  std::optional<int> inode_flags;  // the kept ones, where the file system has flags
};

// The attributes of the file open as `fd` (any descriptor, O_PATH included: what cannot be read
// through it is left out). 0 or errno.
int read_attributes(int fd, FileAttributes& out, FsEnv& env);

// Gives them to the file open as `fd` (open for writing, owned by this process). 0 or errno.
int apply_attributes(const FileAttributes& attributes, int fd, FsEnv& env);

}  // namespace vedided::fs
