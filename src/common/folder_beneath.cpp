#include "common/folder_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/fs.h"

namespace vedided::fs {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;
constexpr const char* kEscaped = "path leads outside the root folder";

// Cleared once the kernel has said it has no openat2.
std::atomic<bool> kernel_resolution{true};

FolderOutcome failure(FolderStep step, std::string error) {
  FolderOutcome out;
  out.failed = step;
  out.error = std::move(error);
  return out;
}

bool valid_part(const std::string& part) {
  return !part.empty() && part != "." && part != ".." &&
         part.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

// One step of the way: a descriptor, or the errno of the failed open, or the escape.
struct Step {
  UniqueFd fd;
  int err = 0;
  bool escaped = false;
};

// A plain open by name, then the check of what was opened: its real path under the root.
Step open_checked(const std::filesystem::path& root, const std::string& relative) {
  Step step;
  step.fd = UniqueFd(::open((root / relative).c_str(), kFolderFlags));
  if (step.fd.get() < 0) {
    step.err = errno;
    return step;
  }
  std::string real(4096, '\0');
  const std::string link = "/proc/self/fd/" + std::to_string(step.fd.get());
  const ssize_t n = ::readlink(link.c_str(), real.data(), real.size());
  if (n < 0 || static_cast<std::size_t>(n) >= real.size()) {
    step.fd.reset();
    step.escaped = true;
    return step;
  }
  real.resize(static_cast<std::size_t>(n));
  if (!is_under_root(real, root)) {
    step.fd.reset();
    step.escaped = true;
  }
  return step;
}

Step open_step(int root_fd, const std::filesystem::path& root, const std::string& relative,
               BeneathMode mode) {
  if (mode != BeneathMode::kDescriptorCheck &&
      (mode == BeneathMode::kKernel || kernel_resolution.load(std::memory_order_relaxed))) {
    open_how how{};
    how.flags = static_cast<uint64_t>(kFolderFlags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0;; ++attempt) {
      const long fd = ::syscall(SYS_openat2, root_fd, relative.c_str(), &how, sizeof how);
      if (fd >= 0) {
        Step step;
        step.fd = UniqueFd(static_cast<int>(fd));
        return step;
      }
      const int err = errno;
      if (err == EINTR || (err == EAGAIN && attempt < 16)) continue;  // a rename raced the walk
      if (err == ENOSYS) {
        kernel_resolution.store(false, std::memory_order_relaxed);
        if (mode == BeneathMode::kKernel) return Step{UniqueFd(), ENOSYS, false};
        break;
      }
      // EPERM: filtered by a sandbox. EXDEV: an absolute link, a mount or a way out of the root;
      // the check of the opened folder then judges where the path really leads.
      if (err == EPERM || err == EXDEV || err == EAGAIN) break;
      return Step{UniqueFd(), err, false};
    }
  }
  return open_checked(root, relative);
}

}  // namespace

FolderOutcome open_folder_beneath(const std::filesystem::path& root,
                                  const std::vector<std::string>& parts, MissingFolders missing,
                                  BeneathMode mode) {
  for (const std::string& part : parts) {
    if (!valid_part(part)) return failure(FolderStep::kOpen, std::strerror(EINVAL));
  }
  // The root is canonical, so a link standing at its name was swapped in since: not followed.
  UniqueFd root_fd(::open(root.c_str(), kFolderFlags | O_NOFOLLOW));
  if (root_fd.get() < 0) {
    const int err = errno;
    struct stat st {};
    if (::lstat(root.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return failure(FolderStep::kEscape, kEscaped);
    return failure(FolderStep::kOpen, std::strerror(err));
  }
  UniqueFd current(::fcntl(root_fd.get(), F_DUPFD_CLOEXEC, 0));
  if (current.get() < 0) return failure(FolderStep::kOpen, std::strerror(errno));

  std::string relative;
  std::size_t reached = 0;
  for (; reached < parts.size(); ++reached) {
    const std::string& part = parts[reached];
    std::string next = relative.empty() ? part : relative + '/' + part;
    Step step = open_step(root_fd.get(), root, next, mode);
    if (!step.escaped && step.fd.get() < 0 && step.err == ENOENT) {
      if (missing == MissingFolders::kStop) break;
      // Made inside the folder just opened, then reached again from the root like any step.
      if (::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST)
        return failure(FolderStep::kCreate, std::strerror(errno));
      step = open_step(root_fd.get(), root, next, mode);
      // Still missing after the make: a dangling link holds the name.
      if (!step.escaped && step.fd.get() < 0 && step.err == ENOENT)
        return failure(FolderStep::kCreate, std::strerror(EEXIST));
    }
    if (step.escaped) return failure(FolderStep::kEscape, kEscaped);
    if (step.fd.get() < 0) return failure(FolderStep::kOpen, std::strerror(step.err));
    current = std::move(step.fd);
    relative = std::move(next);
  }
  FolderOutcome out;
  out.folder = std::move(current);
  out.reached = reached;
  return out;
}

}  // namespace vedided::fs
