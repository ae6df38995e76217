/*
 * Turns paths and descriptors into OpenFile values that hold regular files only. The openers get a
 * descriptor each in their own way and end in adopt_regular, which looks at the descriptor and not
 * at the path, so the check and the later reads concern the same inode. A failure travels up as an
 * OpenOutcome naming its step, which open_regular reduces to the text.
 */
#include "common/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "common/beneath.h"
#include "common/fs.h"
#include "common/unique_fd.h"

namespace vedided::fs {
namespace {

// O_NONBLOCK lets the open of a FIFO without a writer return at once; O_NOCTTY keeps an opened
// terminal from becoming the controlling one.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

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

}  // namespace

OpenOutcome adopt_regular(int raw_fd, FsEnv& env) {
  // Owns the descriptor from here on, so the early returns below close it; release() hands it to
  // the OpenFile on success.
  UniqueFd fd(raw_fd);
  struct stat st {};
  if (const int err = env.stat_at(fd.get(), "", st, AT_EMPTY_PATH); err != 0) {
    return failure(OpenStep::kMetadata, std::strerror(err));
  }
  if (S_ISDIR(st.st_mode)) return failure(OpenStep::kNotRegular, std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return failure(OpenStep::kNotRegular, kind_text(st.st_mode));
  OpenOutcome out;
  out.file = OpenFile(fd.release(), static_cast<uint64_t>(st.st_size));
  return out;
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so its destructor closes nothing.
OpenFile::OpenFile(OpenFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  // Without this test a self-move would close the descriptor it is about to keep.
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
  return adopt_regular(fd, system_env());
}

OpenOutcome open_regular_beneath(const std::filesystem::path& root,
                                 const std::filesystem::path& path, FsEnv& env, BeneathMode mode) {
  if (!is_under_root(path, root)) return failure(OpenStep::kOpen, kOutsideRoot);
  // The root itself is not followed: a root swapped for a link must not carry the open along.
  BeneathOutcome root_folder = open_root_folder(root, env);
  if (!root_folder.ok()) return failure(OpenStep::kOpen, root_folder.error());
  // The path goes in relative to the root's descriptor: root /a and path /a/b/c give b/c.
  BeneathOutcome file = open_beneath(root_folder.fd.get(), root,
                                     path.lexically_relative(root).string(), kReadFlags, mode, env);
  if (!file.ok()) return failure(OpenStep::kOpen, file.error());
  return adopt_regular(file.fd.release(), env);
}

OpenOutcome open_found_regular(int found, FsEnv& env) {
  struct stat st {};
  if (const int err = env.stat_at(found, "", st, AT_EMPTY_PATH); err != 0) {
    return failure(OpenStep::kMetadata, std::strerror(err));
  }
  // The type is checked before the open because opening a FIFO or device can itself wait or act on
  // the device.
  if (S_ISDIR(st.st_mode)) return failure(OpenStep::kNotRegular, std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return failure(OpenStep::kNotRegular, kind_text(st.st_mode));
  // The same inode, checked above to be a regular file: no need to open it non-blocking.
  const std::string again = "/proc/self/fd/" + std::to_string(found);
  int fd = -1;
  // An O_PATH descriptor cannot be read from. Opening its /proc entry gives a second, readable
  // descriptor of the same inode, which adopt_regular then owns.
  if (const int err =
          env.open_at(AT_FDCWD, again.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0, fd)) {
    return failure(OpenStep::kOpen, std::strerror(err));
  }
  return adopt_regular(fd, env);
}

Result<OpenFile> open_regular(const std::filesystem::path& path) {
  OpenOutcome opened = open_regular_file(path);
  if (!opened.ok()) return Error{std::move(opened.error)};
  return std::move(opened.file);
}

}  // namespace vedided::fs
