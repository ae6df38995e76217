/*
 * Carries out the FsEnv calls on Linux as thin wrappers over the system calls, turning the "-1 and
 * errno" convention into a returned error number, with 0 for success. Plain opens, reads, writes,
 * allocation and truncation are repeated when a signal interrupts them; the other calls hand EINTR
 * back to the caller. One object, given out by system_env, serves the whole process, so its only
 * state, the set of folders already visited, is kept under a mutex.
 */
#include "common/fs_env.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vedided::fs {
namespace {

// Must wrap the system call directly: errno is read here, and another library call in between
// could overwrite it.
int result_of(long rc) { return rc == 0 ? 0 : errno; }

// A value whose size the system tells first (an attribute list or value): asked for its size,
// then fetched; ERANGE means it grew in between, and it is asked again.
template <class Fetch>
int sized_fetch(std::string& out, Fetch&& fetch) {
  // Bounded, so a value that keeps growing between the two calls ends in ERANGE after eight rounds
  // instead of looping forever.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t n = fetch(nullptr, 0);
    if (n < 0) return errno;
    out.resize(static_cast<std::size_t>(n));
    // A second call with a size of 0 would just ask for the length again.
    if (n == 0) return 0;
    const ssize_t got = fetch(out.data(), out.size());
    if (got >= 0) {
      // The value may have shrunk since it was measured: 40 bytes announced and 25 fetched leaves
      // 25, without a stale tail.
      out.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
  return ERANGE;
}

class SystemEnv final : public FsEnv {
 public:
  int open_at(int dir, const char* name, int flags, mode_t mode, int& fd) override {
    do {
      fd = ::openat(dir, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? errno : 0;
  }

  int open_resolved(int dir, const char* name, int flags, std::uint64_t resolve, int& fd) override {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = resolve;
    // Not repeated here: an interruption goes back to the caller. The structure's size tells the
    // kernel which version of it is passed.
    const long got = ::syscall(SYS_openat2, dir, name, &how, sizeof how);
    fd = got < 0 ? -1 : static_cast<int>(got);
    return got < 0 ? errno : 0;
  }

  int duplicate(int fd, int& copy) override {
    // The copy shares the file position with the original, and is closed on exec.
    copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return copy < 0 ? errno : 0;
  }

  int write(int fd, std::string_view bytes) override {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      // The kernel may take only part: of 10 bytes, a call that takes 6 leaves 4 for the next
      // round. After an error, earlier parts may already be in the file.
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
      // No progress and no errno to report: EIO ends a loop that would otherwise repeat the same
      // call.
      if (n == 0) return EIO;
      p += n;
      left -= static_cast<std::size_t>(n);
      offset += n;
    }
    return 0;
  }

  int read_at(int fd, char* out, std::size_t size, off_t offset, std::size_t& got) override {
    ssize_t n;
    do {
      // A single read may return fewer bytes than asked, so a caller that needs them all asks
      // again from offset + got.
      n = ::pread(fd, out, size, offset);
    } while (n < 0 && errno == EINTR);
    got = n < 0 ? 0 : static_cast<std::size_t>(n);
    return n < 0 ? errno : 0;
  }

  int sync(int fd) override { return result_of(::fsync(fd)); }
  int allocate(int fd, int mode, off_t offset, off_t length) override {
    int rc;
    do {
      rc = ::fallocate(fd, mode, offset, length);
    } while (rc != 0 && errno == EINTR);
    return result_of(rc);
  }
  int truncate(int fd, off_t length) override {
    int rc;
    do {
      rc = ::ftruncate(fd, length);
    } while (rc != 0 && errno == EINTR);
    return result_of(rc);
  }
  // Not repeated on EINTR: Linux has released the descriptor by then, and a second close could hit
  // a number another thread has just been given.
  int close(int fd) override { return result_of(::close(fd)); }
  int set_owner(int fd, uid_t uid, gid_t gid) override { return result_of(::fchown(fd, uid, gid)); }
  int set_mode(int fd, mode_t mode) override { return result_of(::fchmod(fd, mode)); }

  int list_attributes(int fd, std::string& names) override {
    return sized_fetch(names,
                       [fd](char* buf, std::size_t size) { return ::flistxattr(fd, buf, size); });
  }

  int get_attribute(int fd, const char* name, std::string& value) override {
    return sized_fetch(value, [fd, name](char* buf, std::size_t size) {
      return ::fgetxattr(fd, name, buf, size);
    });
  }

  int set_attribute(int fd, const char* name, std::string_view value) override {
    return result_of(::fsetxattr(fd, name, value.data(), value.size(), 0));
  }

  int get_inode_flags(int fd, int& flags) override {
    flags = 0;
    return result_of(::ioctl(fd, FS_IOC_GETFLAGS, &flags));
  }

  int set_inode_flags(int fd, int flags) override {
    return result_of(::ioctl(fd, FS_IOC_SETFLAGS, &flags));
  }

  int link_at(int from_dir, const char* from, int to_dir, const char* to, int flags) override {
    return result_of(::linkat(from_dir, from, to_dir, to, flags));
  }

  int rename_at(int from_dir, const char* from, int to_dir, const char* to) override {
    return result_of(::renameat(from_dir, from, to_dir, to));
  }

  int rename_no_replace_at(int from_dir, const char* from, int to_dir, const char* to) override {
    if (::syscall(SYS_renameat2, from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
    int err = errno;
    // Other errors, EEXIST among them, are the real answer; these two lead to the fallbacks below.
    if (err != EINVAL && err != ENOSYS) return err;
    // The file system lacks RENAME_NOREPLACE: a hard link fails when the target exists.
    if (::linkat(from_dir, from, to_dir, to, 0) != 0) {
      err = errno;
      if (err != EPERM && err != EXDEV) return err;
      // No hard links either (some FUSE or FAT mounts): check, then rename.
      struct stat st {};
      // Without following symlinks, a dangling link at the target counts as existing too.
      if (::fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
      return result_of(::renameat(from_dir, from, to_dir, to));
    }
    // Both names now refer to the same file, and dropping the old one finishes the rename. If that
    // fails, the new name is taken away again and the old one stays.
    if (::unlinkat(from_dir, from, 0) != 0) {
      err = errno;
      ::unlinkat(to_dir, to, 0);
      return err;
    }
    return 0;
  }

  int unlink_at(int dir, const char* name, int flags) override {
    return result_of(::unlinkat(dir, name, flags));
  }

  int make_dir_at(int dir, const char* name, mode_t mode) override {
    return result_of(::mkdirat(dir, name, mode));
  }

  int stat_at(int dir, const char* name, struct stat& st, int flags) override {
    return result_of(::fstatat(dir, name, &st, flags));
  }

  int read_link_at(int dir, const char* name, std::string& target) override {
    target.resize(256);
    for (;;) {
      const ssize_t n = ::readlinkat(dir, name, target.data(), target.size());
      if (n < 0) return errno;
      // readlinkat cuts a long target without an error, so a full buffer may hold only part of it:
      // a 256-byte target fills the first buffer and is read again with 512.
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        return 0;
      }
      if (target.size() >= (1u << 20)) return ENAMETOOLONG;
      target.resize(target.size() * 2);  // it may have been cut: ask with more room
    }
  }

  int list_dir(int dir, std::vector<std::string>& names) override {
    // Opening "." gives a descriptor with a read position of its own, so the caller's stays open
    // and unmoved, and it works for an O_PATH descriptor too.
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
      // fdopendir has not taken fd over, so it is closed here, after saving the errno that close
      // may change.
      const int err = errno;
      ::close(fd);
      return err;
    }
    // readdir returns null both at the end and on failure; errno tells them apart, so it starts at
    // 0.
    errno = 0;
    while (const dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        names.emplace_back(e->d_name);
      }
    }
    const int err = errno;
    ::closedir(d);
    // closedir has closed fd as well. After a read error the names gathered so far stay in the
    // list.
    return err;
  }

  bool first_visit(dev_t dev, ino_t ino) override {
    std::lock_guard<std::mutex> lock(visited_mutex_);
    // emplace tells whether the pair was new, so of several threads asking about one folder
    // exactly one gets true.
    return visited_.emplace(dev, ino).second;
  }

 private:
  std::mutex visited_mutex_;
  // Device and inode together, since inode numbers repeat across file systems.
  std::set<std::pair<dev_t, ino_t>> visited_;
};

}  // namespace

// Built on first use, thread-safely; sharing one object is what makes first_visit hold for the
// whole run.
FsEnv& system_env() {
  static SystemEnv env;
  return env;
}

}  // namespace vedided::fs
