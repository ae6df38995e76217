#include "common/fs.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

namespace vedided::fs {
namespace {

Error errno_error(int err) { return Error{std::strerror(err)}; }

// A random suffix so that concurrent writers of one file never share a temporary name.
std::string temp_suffix() {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(rng() & 0xffffff);
}

Status write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error(errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return ok_status();
}

}  // namespace

Result<Path> canonical_path(const Path& path) {
  std::error_code ec;
  Path p = std::filesystem::canonical(path, ec);
  if (ec) return Error{ec.message()};
  return p;
}

bool is_under_root(const Path& path, const Path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator on the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

Result<std::string> relative_to_root(const Path& path, const Path& root) {
  if (!is_under_root(path, root)) return Error{"path not under library root"};
  std::string rel;
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r) {
    if (!r->empty()) ++p;
  }
  for (; p != path.end(); ++p) {
    if (p->empty()) continue;
    if (!rel.empty()) rel += '/';
    rel += p->string();
  }
  return rel;
}

Result<std::string> read_file(const Path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno_error(errno);
  // Read straight into a buffer sized from the file; grow only if the file grew meanwhile.
  struct stat st {};
  size_t capacity = (::fstat(fd, &st) == 0 && st.st_size > 0) ? static_cast<size_t>(st.st_size) : 0;
  std::string data(capacity + 1, '\0');
  size_t used = 0;
  for (;;) {
    if (used == data.size()) data.resize(data.size() * 2 + 65536);
    ssize_t n = ::read(fd, data.data() + used, data.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return errno_error(err);
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  ::close(fd);
  data.resize(used);
  return data;
}

Status atomic_write_file(const Path& path, std::string_view bytes) {
  Path tmp = path;
  tmp += temp_suffix();
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno_error(errno);
  Status written = write_all(fd, bytes);
  if (written.ok() && ::fsync(fd) != 0) written = errno_error(errno);
  if (::close(fd) != 0 && written.ok()) written = errno_error(errno);
  if (written.ok() && ::rename(tmp.c_str(), path.c_str()) != 0) written = errno_error(errno);
  if (!written.ok()) {
    ::unlink(tmp.c_str());
    return written;
  }
  // Make the rename itself durable.
  Path dir = path.parent_path().empty() ? Path(".") : path.parent_path();
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return ok_status();
}

Status rename_no_replace(const Path& from, const Path& to) {
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) ==
      0) {
    return ok_status();
  }
  int err = errno;
  if (err != EINVAL && err != ENOSYS) return errno_error(err);
  // The file system lacks RENAME_NOREPLACE: a hard link fails when the target exists.
  if (::link(from.c_str(), to.c_str()) != 0) {
    err = errno;
    if (err != EPERM && err != EXDEV) return errno_error(err);
    // No hard links either (some FUSE or FAT mounts): check, then rename.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return errno_error(EEXIST);
    if (::rename(from.c_str(), to.c_str()) != 0) return errno_error(errno);
    return ok_status();
  }
  if (::unlink(from.c_str()) != 0) {
    err = errno;
    ::unlink(to.c_str());
    return errno_error(err);
  }
  return ok_status();
}

}  // namespace vedided::fs
