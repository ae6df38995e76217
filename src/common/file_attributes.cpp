#include "common/file_attributes.h"

#include <fcntl.h>
#include <linux/fs.h>

#include <cerrno>
#include <cstring>

namespace vedided::fs {
namespace {

// The inode flags a new file takes over: those a user may set on a file of any content (chattr
// s, u, c, S, d, A, t, C, m). Immutable and append-only are never given: the file still has to be
// linked and renamed.
constexpr int kKeptFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                           FS_NOATIME_FL | FS_NOTAIL_FL | FS_NOCOW_FL | FS_NOCOMP_FL;

// The file system has no extended attributes or flags, or the process may not read or set that
// one (security.*, trusted.*), or the descriptor cannot carry the call (O_PATH).
bool left_out(int err) {
  return err == EPERM || err == EACCES || err == ENOTSUP || err == EOPNOTSUPP || err == EBADF;
}

bool no_flags(int err) {
  return err == ENOTTY || err == ENOTSUP || err == EOPNOTSUPP || err == EINVAL || err == EBADF ||
         err == ENOSYS;
}

int read_xattrs(int fd, FileAttributes& out, FsEnv& env) {
  std::string names;
  if (const int err = env.list_attributes(fd, names); err != 0) return left_out(err) ? 0 : err;
  for (std::size_t at = 0; at < names.size();) {
    const char* name = names.c_str() + at;
    at += std::strlen(name) + 1;
    std::string value;
    const int err = env.get_attribute(fd, name, value);
    if (err == ENODATA || left_out(err)) continue;  // gone meanwhile, or not ours to read
    if (err != 0) return err;
    out.xattrs.emplace_back(name, std::move(value));
  }
  return 0;
}

int apply_flags(int wanted, int fd, FsEnv& env) {
  int current = 0;
  if (const int err = env.get_inode_flags(fd, current); err != 0) return no_flags(err) ? 0 : err;
  const int all = (current & ~kKeptFlags) | wanted;
  if (all == current) return 0;
  int err = env.set_inode_flags(fd, all);
  if (err == 0 || !(no_flags(err) || err == EPERM)) return err;
  // Refused as a whole (the file system lacks one of them): each that it takes, one at a time.
  for (unsigned bit = 1; bit != 0 && (wanted & ~current) != 0; bit <<= 1) {
    const int one = static_cast<int>(bit);
    if ((wanted & one) == 0 || (current & one) != 0) continue;
    err = env.set_inode_flags(fd, current | one);
    if (err == 0) {
      current |= one;
    } else if (!(no_flags(err) || err == EPERM)) {
      return err;
    }
  }
  return 0;
}

}  // namespace

int read_attributes(int fd, FileAttributes& out, FsEnv& env) {
  struct stat st {};
  if (const int err = env.stat_at(fd, "", st, AT_EMPTY_PATH); err != 0) return err;
  out = FileAttributes();
  out.uid = st.st_uid;
  out.gid = st.st_gid;
  out.mode = st.st_mode & 07777;
  if (const int err = read_xattrs(fd, out, env); err != 0) return err;
  int flags = 0;
  const int err = env.get_inode_flags(fd, flags);
  if (err == 0) {
    out.inode_flags = flags & kKeptFlags;
  } else if (!no_flags(err)) {
    return err;
  }
  return 0;
}

int apply_attributes(const FileAttributes& attributes, int fd, FsEnv& env) {
  struct stat st {};
  if (const int err = env.stat_at(fd, "", st, AT_EMPTY_PATH); err != 0) return err;
  // The owner where the process may give it (root); else at least the group, which a member of
  // it may give. Neither is an error when refused.
  if (st.st_uid != attributes.uid || st.st_gid != attributes.gid) {
    int err = env.set_owner(fd, attributes.uid, attributes.gid);
    if (err == EPERM && st.st_gid != attributes.gid) {
      err = env.set_owner(fd, static_cast<uid_t>(-1), attributes.gid);
    }
    if (err != 0 && err != EPERM) return err;
  }
  if ((st.st_mode & 07777) != attributes.mode) {
    if (const int err = env.set_mode(fd, attributes.mode); err != 0) return err;
  }
  for (const auto& [name, value] : attributes.xattrs) {
    const int err = env.set_attribute(fd, name.c_str(), value);
    if (err != 0 && !left_out(err)) return err;
  }
  if (attributes.inode_flags) return apply_flags(*attributes.inode_flags, fd, env);
  return 0;
}

}  // namespace vedided::fs
