#include "common/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "common/fs.h"

namespace vedided::fs {
namespace {

// How often a name is followed to learn where an absolute link leads before giving up.
constexpr int kMaxHops = 8;

BeneathOutcome failed(BeneathStep step, int err) { return BeneathOutcome{-1, step, err}; }

long openat2_beneath(int dir_fd, const char* name, int flags) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (int attempt = 0;; ++attempt) {
    const long fd = ::syscall(SYS_openat2, dir_fd, name, &how, sizeof how);
    if (fd >= 0 || !(errno == EINTR || (errno == EAGAIN && attempt < 16))) return fd;
  }
}

}  // namespace

BeneathOutcome open_root_folder(const std::filesystem::path& root) {
  const int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return failed(BeneathStep::kOpen, errno);
  return BeneathOutcome{fd};
}

bool relative_under_root(int fd, const std::filesystem::path& root, std::string& relative) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string real(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), real.data(), real.size());
  if (n < 0 || static_cast<size_t>(n) >= real.size()) return false;
  real.resize(static_cast<size_t>(n));
  if (!is_under_root(real, root)) return false;
  relative = std::filesystem::path(real).lexically_relative(root).string();
  if (relative == ".") relative.clear();
  return true;
}

BeneathOutcome open_beneath(int root_fd, const std::filesystem::path& root,
                            std::string_view relative, int flags) {
  std::string name(relative.empty() ? std::string_view(".") : relative);
  for (int hop = 0; hop < kMaxHops; ++hop) {
    const long fd = openat2_beneath(root_fd, name.c_str(), flags);
    if (fd >= 0) return BeneathOutcome{static_cast<int>(fd)};
    const int err = errno;
    // EXDEV: an absolute link or ".." on the way; ENOSYS/EPERM: no openat2 here. The name is
    // followed once to see where it leads, and only a place inside the root is opened.
    if (err != EXDEV && err != ENOSYS && err != EPERM) return failed(BeneathStep::kOpen, err);
    const int probe =
        ::openat(root_fd, name.c_str(), O_PATH | O_CLOEXEC | (flags & (O_NOFOLLOW | O_DIRECTORY)));
    if (probe < 0) return failed(BeneathStep::kOpen, errno);
    std::string real;
    const bool inside = relative_under_root(probe, root, real);
    if (!inside) {
      ::close(probe);
      return failed(BeneathStep::kEscape, EXDEV);
    }
    if (err != EXDEV) {
      // Without the kernel's help the checked descriptor itself is what gets used.
      if ((flags & O_PATH) != 0) return BeneathOutcome{probe};
      const std::string again = "/proc/self/fd/" + std::to_string(probe);
      const int reopened = ::open(again.c_str(), flags | O_CLOEXEC);
      const int reopen_err = errno;
      ::close(probe);
      if (reopened < 0) return failed(BeneathStep::kOpen, reopen_err);
      return BeneathOutcome{reopened};
    }
    ::close(probe);
    name = real.empty() ? "." : real;
  }
  return failed(BeneathStep::kEscape, EXDEV);  // the links kept moving
}

BeneathOutcome open_folder_beneath(int root_fd, const std::filesystem::path& root,
                                   std::string_view relative, bool create) {
  constexpr int kFolder = O_PATH | O_DIRECTORY;
  BeneathOutcome whole = open_beneath(root_fd, root, relative, kFolder);
  if (whole.ok() || !create || whole.failed != BeneathStep::kOpen || whole.err != ENOENT) {
    return whole;
  }
  BeneathOutcome current = open_beneath(root_fd, root, ".", kFolder);
  std::string done;
  while (current.ok() && !relative.empty()) {
    const size_t slash = relative.find('/');
    const std::string part(relative.substr(0, slash));
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    const std::string next = done.empty() ? part : done + "/" + part;
    BeneathOutcome opened = open_beneath(root_fd, root, next, kFolder);
    if (!opened.ok() && opened.failed == BeneathStep::kOpen && opened.err == ENOENT) {
      // Made inside the folder already opened, so it cannot land anywhere else.
      if (::mkdirat(current.fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
        opened = failed(BeneathStep::kCreate, errno);
      } else {
        opened = open_beneath(root_fd, root, next, kFolder);
      }
    }
    if (!opened.ok() && opened.failed == BeneathStep::kOpen) opened.failed = BeneathStep::kCreate;
    ::close(current.fd);
    current = opened;
    done = next;
  }
  return current;
}

}  // namespace vedided::fs
