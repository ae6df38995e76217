#include "common/fs_env.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace vedided::fs {
namespace {

int result_of(int rc) { return rc == 0 ? 0 : errno; }

// Attributes the process may not read or set (security.*, trusted.*) or the file system does not
// keep: left out of a copy.
bool skipped_attribute(int err) { return err == EPERM || err == EACCES || err == ENOTSUP; }

class SystemEnv final : public FsEnv {
 public:
  int open(const Path& path, int flags, mode_t mode, int& fd) override {
    fd = ::open(path.c_str(), flags, mode);
    return fd < 0 ? errno : 0;
  }

  int write(int fd, std::string_view bytes) override {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      const ssize_t n = ::write(fd, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    return 0;
  }

  int write_at(int fd, std::string_view bytes, off_t offset) override {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      const ssize_t n = ::pwrite(fd, p, left, offset);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) return EIO;
      p += n;
      left -= static_cast<std::size_t>(n);
      offset += n;
    }
    return 0;
  }

  int sync(int fd) override { return result_of(::fsync(fd)); }
  int close(int fd) override { return result_of(::close(fd)); }

  int set_owner_mode(int fd, const struct stat& like) override {
    // Another owner is kept only where the process may give it (root, or a group it is in);
    // chown before chmod, since a change of owner may clear set-id bits.
    if (like.st_uid != ::geteuid() || like.st_gid != ::getegid()) {
      (void)::fchown(fd, like.st_uid, like.st_gid);
    }
    return result_of(::fchmod(fd, like.st_mode & 07777));
  }

  int copy_attributes(const Path& from, int fd) override {
    std::vector<char> names;
    for (;;) {
      const ssize_t n = ::listxattr(from.c_str(), nullptr, 0);
      if (n < 0) return skipped_attribute(errno) ? 0 : errno;
      names.resize(static_cast<std::size_t>(n));
      const ssize_t got = n == 0 ? 0 : ::listxattr(from.c_str(), names.data(), names.size());
      if (got >= 0) {
        names.resize(static_cast<std::size_t>(got));
        break;
      }
      if (errno != ERANGE) return skipped_attribute(errno) ? 0 : errno;  // ERANGE: it grew
    }
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size();) {
      const char* name = names.data() + at;
      at += std::strlen(name) + 1;
      const ssize_t n = ::getxattr(from.c_str(), name, nullptr, 0);
      if (n < 0) {
        if (errno == ENODATA || skipped_attribute(errno)) continue;
        return errno;
      }
      value.resize(static_cast<std::size_t>(n));
      const ssize_t got = n == 0 ? 0 : ::getxattr(from.c_str(), name, value.data(), value.size());
      if (got < 0) {
        if (errno == ENODATA || errno == ERANGE || skipped_attribute(errno)) continue;
        return errno;
      }
      if (::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(got), 0) != 0 &&
          !skipped_attribute(errno)) {
        return errno;
      }
    }
    return 0;
  }

  int link_anonymous(int fd, const Path& to) override {
    // Through /proc, which needs no privilege; AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH.
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    const int err = errno;
    if (err != ENOENT) return err;
    return result_of(::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH));
  }

  int rename(const Path& from, const Path& to) override {
    return result_of(::rename(from.c_str(), to.c_str()));
  }

  int rename_no_replace(const Path& from, const Path& to) override {
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) ==
        0) {
      return 0;
    }
    int err = errno;
    if (err != EINVAL && err != ENOSYS) return err;
    // The file system lacks RENAME_NOREPLACE: a hard link fails when the target exists.
    if (::link(from.c_str(), to.c_str()) != 0) {
      err = errno;
      if (err != EPERM && err != EXDEV) return err;
      // No hard links either (some FUSE or FAT mounts): check, then rename.
      struct stat st {};
      if (::lstat(to.c_str(), &st) == 0) return EEXIST;
      return result_of(::rename(from.c_str(), to.c_str()));
    }
    if (::unlink(from.c_str()) != 0) {
      err = errno;
      ::unlink(to.c_str());
      return err;
    }
    return 0;
  }

  int remove(const Path& path) override { return result_of(::unlink(path.c_str())); }

  int make_dir(const Path& path, mode_t mode) override {
    return result_of(::mkdir(path.c_str(), mode));
  }

  int stat(const Path& path, struct stat& st, bool follow) override {
    return result_of(follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st));
  }

  int list_dir(const Path& dir, std::vector<std::string>& names) override {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return errno;
    errno = 0;
    while (const dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        names.emplace_back(e->d_name);
      }
    }
    const int err = errno;
    ::closedir(d);
    return err;
  }
};

}  // namespace

FsEnv& system_env() {
  static SystemEnv env;
  return env;
}

}  // namespace vedided::fs
