#include "common/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/fs.h"

namespace vedided::fs {
namespace {

// How often a name is followed to learn where an absolute link leads before giving up.
constexpr int kMaxHops = 8;

// Cleared once the kernel has said it has no openat2.
std::atomic<bool> kernel_resolution{true};

BeneathOutcome failed(BeneathStep step, int err) {
  BeneathOutcome out;
  out.failed = step;
  out.err = err;
  return out;
}

BeneathOutcome opened(int fd) {
  BeneathOutcome out;
  out.fd = UniqueFd(fd);
  return out;
}

bool asks_kernel(BeneathMode mode) {
  return mode != BeneathMode::kDescriptorCheck &&
         (mode == BeneathMode::kKernel || kernel_resolution.load(std::memory_order_relaxed));
}

// openat2 beneath `dir_fd`: 0 with `fd`, or errno.
int openat2_beneath(FsEnv& env, int dir_fd, const char* name, int flags, int& fd) {
  for (int attempt = 0;; ++attempt) {
    const int err = env.open_resolved(dir_fd, name, flags | O_CLOEXEC,
                                      RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS, fd);
    if (err == 0 || !(err == EINTR || (err == EAGAIN && attempt < 16))) return err;
  }
}

// The checked O_PATH descriptor `probe` as the open that `flags` ask for: the same file, not
// looked up by name again.
BeneathOutcome take_checked(UniqueFd probe, int flags, FsEnv& env) {
  if ((flags & O_PATH) != 0) {
    struct stat st {};
    if ((flags & O_DIRECTORY) != 0) {
      if (const int err = env.stat_at(probe.get(), "", st, AT_EMPTY_PATH); err != 0)
        return failed(BeneathStep::kOpen, err);
      if (!S_ISDIR(st.st_mode)) return failed(BeneathStep::kOpen, ENOTDIR);
    }
    return opened(probe.release());
  }
  const std::string again = "/proc/self/fd/" + std::to_string(probe.get());
  int fd = -1;
  if (const int err =
          env.open_at(AT_FDCWD, again.c_str(), (flags & ~O_NOFOLLOW) | O_CLOEXEC, 0, fd);
      err != 0)
    return failed(BeneathStep::kOpen, err);
  return opened(fd);
}

bool valid_parts(const std::vector<std::string>& parts) {
  for (const std::string& part : parts) {
    if (part.empty() || part == "." || part == ".." ||
        part.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
      return false;
  }
  return true;
}

bool missing_folder(const BeneathOutcome& step) {
  return step.failed == BeneathStep::kOpen && step.err == ENOENT;
}

constexpr int kRootFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The root walked one component at a time from "/" (or the working folder for a relative root),
// each opened with O_NOFOLLOW beneath the one before: for kernels without openat2. 0 with `fd`,
// or errno; `through_link` tells that a link stood on the way.
int walk_root(const std::filesystem::path& root, FsEnv& env, int& fd, bool& through_link) {
  int start = -1;
  if (const int err = env.open_at(AT_FDCWD, root.is_absolute() ? "/" : ".", kRootFlags, 0, start);
      err != 0)
    return err;
  UniqueFd current(start);
  for (const std::filesystem::path& part : root.relative_path()) {
    if (part.empty() || part == ".") continue;
    int next = -1;
    if (const int err = env.open_at(current.get(), part.c_str(), kRootFlags | O_NOFOLLOW, 0, next);
        err != 0) {
      struct stat st {};
      through_link = env.stat_at(current.get(), part.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 &&
                     S_ISLNK(st.st_mode);
      return err;
    }
    current = UniqueFd(next);
  }
  fd = current.release();
  return 0;
}

}  // namespace

std::string BeneathOutcome::error() const {
  if (failed == BeneathStep::kEscape) return kOutsideRoot;
  return std::strerror(err);
}

BeneathOutcome open_root_folder(const std::filesystem::path& root, FsEnv& env) {
  int fd = -1;
  int err = 0;
  for (int attempt = 0;; ++attempt) {
    err = env.open_resolved(AT_FDCWD, root.c_str(), kRootFlags,
                            RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS, fd);
    if (!(err == EINTR || (err == EAGAIN && attempt < 16))) break;
  }
  bool through_link = err == ELOOP;
  if (err == ENOSYS || err == EPERM) {
    // No openat2 here, or a sandbox that filters it: the same judged one name at a time.
    err = walk_root(root, env, fd, through_link);
  }
  if (through_link) return failed(BeneathStep::kEscape, ELOOP);
  if (err != 0) return failed(BeneathStep::kOpen, err);
  return opened(fd);
}

BeneathStep relative_under_root(int fd, const std::filesystem::path& root, std::string& relative,
                                int& err, FsEnv& env) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string real;
  // The kernel gives no path longer than a page (ENAMETOOLONG): a place it cannot name is not
  // judged to lie outside.
  if ((err = env.read_link_at(AT_FDCWD, link.c_str(), real)) != 0) return BeneathStep::kOpen;
  if (!is_under_root(real, root)) {
    err = EXDEV;
    return BeneathStep::kEscape;
  }
  relative = std::filesystem::path(real).lexically_relative(root).string();
  if (relative == ".") relative.clear();
  return BeneathStep::kNone;
}

BeneathOutcome open_beneath(int root_fd, const std::filesystem::path& root,
                            std::string_view relative, int flags, BeneathMode mode, FsEnv& env) {
  std::string name(relative.empty() ? std::string_view(".") : relative);
  for (int hop = 0; hop < kMaxHops; ++hop) {
    int err = ENOSYS;  // what the kernel said; as if it had no openat2 when it is not asked
    if (asks_kernel(mode)) {
      int fd = -1;
      err = openat2_beneath(env, root_fd, name.c_str(), flags, fd);
      if (err == 0) return opened(fd);
      if (err == ENOSYS) {
        kernel_resolution.store(false, std::memory_order_relaxed);
        if (mode == BeneathMode::kKernel) return failed(BeneathStep::kOpen, ENOSYS);
      } else if (err != EXDEV && err != EPERM && err != EAGAIN) {
        return failed(BeneathStep::kOpen, err);
      }
    }
    // EXDEV: an absolute link, a mount or ".." on the way; EPERM: filtered by a sandbox; EAGAIN:
    // renames kept racing the walk. The name is followed once to see where it leads (no
    // O_DIRECTORY yet, so a way out is judged before what it leads to), and only a place inside
    // the root is opened.
    int probe_fd = -1;
    if (const int e = env.open_at(root_fd, name.c_str(), O_PATH | O_CLOEXEC | (flags & O_NOFOLLOW),
                                  0, probe_fd);
        e != 0)
      return failed(BeneathStep::kOpen, e);
    UniqueFd probe(probe_fd);
    std::string real;
    int where_err = 0;
    if (const BeneathStep where = relative_under_root(probe.get(), root, real, where_err, env);
        where != BeneathStep::kNone)
      return failed(where, where_err);
    // Without the kernel's help the checked descriptor itself is what gets used.
    if (err != EXDEV) return take_checked(std::move(probe), flags, env);
    name = real.empty() ? "." : real;
  }
  return failed(BeneathStep::kEscape, EXDEV);  // the links kept moving
}

BeneathOutcome open_folder_beneath(int root_fd, const std::filesystem::path& root,
                                   const std::vector<std::string>& parts, MissingFolders missing,
                                   FolderAccess access, BeneathMode mode, FsEnv& env) {
  if (!valid_parts(parts)) return failed(BeneathStep::kOpen, EINVAL);
  const int flags = O_DIRECTORY | (access == FolderAccess::kRead ? O_RDONLY | O_NOCTTY : O_PATH);
  BeneathOutcome current = open_beneath(root_fd, root, ".", flags, mode, env);
  if (!current.ok()) return current;

  std::string relative;
  bool making = false;
  std::size_t reached = 0;
  for (; reached < parts.size(); ++reached) {
    const std::string& part = parts[reached];
    std::string next = relative.empty() ? part : relative + '/' + part;
    BeneathOutcome step = open_beneath(root_fd, root, next, flags, mode, env);
    if (missing_folder(step)) {
      if (missing == MissingFolders::kStop) break;
      making = true;
      // Made inside the folder just opened, then reached again from the root like any step.
      if (const int err = env.make_dir_at(current.fd.get(), part.c_str(), 0777);
          err != 0 && err != EEXIST)
        return failed(BeneathStep::kCreate, err);
      step = open_beneath(root_fd, root, next, flags, mode, env);
      if (missing_folder(step)) return failed(BeneathStep::kCreate, EEXIST);
    }
    // A file standing where a folder has to be made: the folder cannot be made.
    const bool not_folder = step.failed == BeneathStep::kOpen && step.err == ENOTDIR;
    if ((making || (not_folder && missing == MissingFolders::kCreate)) &&
        step.failed == BeneathStep::kOpen)
      step.failed = BeneathStep::kCreate;
    if (!step.ok()) return step;
    current = std::move(step);
    relative = std::move(next);
  }
  current.reached = reached;
  return current;
}

BeneathOutcome open_folder_beneath(const std::filesystem::path& root,
                                   const std::vector<std::string>& parts, MissingFolders missing,
                                   FolderAccess access, BeneathMode mode, FsEnv& env) {
  if (!valid_parts(parts)) return failed(BeneathStep::kOpen, EINVAL);
  BeneathOutcome root_folder = open_root_folder(root, env);
  if (!root_folder.ok()) return root_folder;
  return open_folder_beneath(root_folder.fd.get(), root, parts, missing, access, mode, env);
}

}  // namespace vedided::fs
