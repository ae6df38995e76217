#include "common/replace_rules.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace vedided::fs {
namespace {

// The folder's inode flags, or 0 when they cannot be read. A descriptor opened O_PATH takes no
// ioctl: the folder is opened for reading once more.
int folder_flags(int folder, FsEnv& env) {
  int flags = 0;
  const int err = env.get_inode_flags(folder, flags);
  if (err == 0) return flags;
  if (err != EBADF) return 0;
  int readable = -1;
  if (env.open_at(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, readable) != 0) return 0;
  if (env.get_inode_flags(readable, flags) != 0) flags = 0;
  (void)env.close(readable);
  return flags;
}

// Whether the process's effective capabilities hold `capability` (CAP_FOWNER overrides a sticky
// folder, CAP_CHOWN gives any owner and group).
bool holds(int capability) {
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_TO_INDEX(capability)].effective & CAP_TO_MASK(capability)) != 0;
}

bool member_of(gid_t gid) {
  if (gid == ::getegid()) return true;
  const int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  const int got = ::getgroups(n, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

}  // namespace

bool folder_keeps_its_names(int folder, FsEnv& env) {
  return (folder_flags(folder, env) & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

bool folder_lets_replace(int folder, uid_t owner, FsEnv& env) {
  if (folder_keeps_its_names(folder, env)) return false;
  struct stat st {};
  if (env.stat_at(folder, "", st, AT_EMPTY_PATH) != 0) return true;
  if ((st.st_mode & S_ISVTX) == 0) return true;
  const uid_t self = ::geteuid();
  return owner == self || st.st_uid == self || holds(CAP_FOWNER);
}

bool may_give_owner(uid_t uid, gid_t gid) {
  if (uid == ::geteuid() && member_of(gid)) return true;
  return holds(CAP_CHOWN);
}

}  // namespace vedided::fs
