#include "common/open_file.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "common/beneath.h"
#include "common/fs.h"

namespace vedided::fs {
namespace {

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
constexpr const char* kEscaped = "path leads outside the root folder";

// Cleared once the kernel has said it has no openat2 (before Linux 5.6, or filtered out).
std::atomic<bool> kernel_resolution{true};

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

OpenOutcome failure(OpenStep step, std::string error) {
  OpenOutcome out;
  out.failed = step;
  out.error = std::move(error);
  return out;
}

const char* kind_text(mode_t mode) {
  if (S_ISFIFO(mode)) return "Not a regular file (FIFO)";
  if (S_ISCHR(mode)) return "Not a regular file (character device)";
  if (S_ISBLK(mode)) return "Not a regular file (block device)";
  if (S_ISSOCK(mode)) return "Not a regular file (socket)";
  return "Not a regular file";
}

// Takes a freshly opened descriptor: a regular file becomes the outcome, anything else is closed.
OpenOutcome adopt(int raw_fd, struct stat* st_out = nullptr) {
  Descriptor fd(raw_fd);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failure(OpenStep::kMetadata, std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return failure(OpenStep::kNotRegular, std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return failure(OpenStep::kNotRegular, kind_text(st.st_mode));
  if (st_out != nullptr) *st_out = st;
  OpenOutcome out;
  out.file = OpenFile(fd.release(), static_cast<uint64_t>(st.st_size));
  return out;
}

// openat2 beneath the root's descriptor; nothing when the kernel lacks it.
std::optional<OpenOutcome> open_with_kernel(const std::filesystem::path& root,
                                            const std::string& relative) {
  // The root itself is not followed: a root swapped for a link must not carry the open along.
  BeneathOutcome root_folder = open_root_folder(root);
  if (!root_folder.ok()) return failure(OpenStep::kOpen, std::strerror(root_folder.err));
  Descriptor dir(root_folder.fd.release());
  open_how how{};
  how.flags = static_cast<uint64_t>(kReadFlags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const char* name = relative.empty() ? "." : relative.c_str();  // "." for the root itself
  for (int attempt = 0;; ++attempt) {
    long fd = ::syscall(SYS_openat2, dir.get(), name, &how, sizeof how);
    if (fd >= 0) return adopt(static_cast<int>(fd));
    const int err = errno;
    if (err == EINTR || (err == EAGAIN && attempt < 16)) continue;  // a rename raced the walk
    if (err == ENOSYS) {
      kernel_resolution.store(false, std::memory_order_relaxed);
      return std::nullopt;
    }
    // EPERM: filtered by a sandbox. EXDEV: the walk met "..", an absolute link or a mount on the
    // way; the descriptor check then judges where the path really leads.
    if (err == EPERM || err == EXDEV) return std::nullopt;
    return failure(OpenStep::kOpen, std::strerror(err));
  }
}

// A plain open, then the check of what was opened: its real path under the root and the same
// file (device, inode) at that path.
OpenOutcome open_with_descriptor_check(const std::filesystem::path& root,
                                       const std::filesystem::path& path) {
  int raw = ::open(path.c_str(), kReadFlags);
  if (raw < 0) return failure(OpenStep::kOpen, std::strerror(errno));
  struct stat opened {};
  OpenOutcome out = adopt(raw, &opened);
  if (!out.ok()) return out;

  const std::string link = "/proc/self/fd/" + std::to_string(out.file.fd());
  std::string real(4096, '\0');
  ssize_t n = ::readlink(link.c_str(), real.data(), real.size());
  if (n < 0) return failure(OpenStep::kOpen, std::strerror(errno));
  if (static_cast<size_t>(n) >= real.size()) return failure(OpenStep::kOpen, kEscaped);
  real.resize(static_cast<size_t>(n));
  struct stat named {};
  if (!is_under_root(real, root) || ::stat(real.c_str(), &named) != 0 ||
      named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
    return failure(OpenStep::kOpen, kEscaped);
  }
  return out;
}

}  // namespace

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

OpenFile::OpenFile(OpenFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

int OpenFile::release() { return std::exchange(fd_, -1); }

OpenOutcome open_regular_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), kReadFlags);
  if (fd < 0) return failure(OpenStep::kOpen, std::strerror(errno));
  return adopt(fd);
}

OpenOutcome open_regular_beneath(const std::filesystem::path& root,
                                 const std::filesystem::path& path, BeneathMode mode) {
  if (!is_under_root(path, root)) return failure(OpenStep::kOpen, kEscaped);
  const std::string relative = path.lexically_relative(root).string();
  if (mode != BeneathMode::kDescriptorCheck &&
      (mode == BeneathMode::kKernel || kernel_resolution.load(std::memory_order_relaxed))) {
    if (auto opened = open_with_kernel(root, relative)) return std::move(*opened);
    if (mode == BeneathMode::kKernel && !kernel_resolution.load(std::memory_order_relaxed)) {
      return failure(OpenStep::kOpen, std::strerror(ENOSYS));
    }
  }
  return open_with_descriptor_check(root, path);
}

Result<OpenFile> open_regular(const std::filesystem::path& path) {
  OpenOutcome opened = open_regular_file(path);
  if (!opened.ok()) return Error{std::move(opened.error)};
  return std::move(opened.file);
}

}  // namespace vedided::fs
