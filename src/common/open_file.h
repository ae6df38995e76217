// Opening files whose path came from outside (the page, a peer, a folder walk): read-only, never
// blocking on a FIFO or device, regular files only, and, beneath a root, checked on what was
// actually opened, so that no link swapped in after a path check can lead the open elsewhere.
// Thread-safe; failures come back as values naming the failed step with the system's text.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/fs_env.h"
#include "common/result.h"

namespace vedided::fs {

// A file open for reading, closed when the object goes. Move-only.
class OpenFile {
 public:
  OpenFile() = default;
  OpenFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~OpenFile();
  OpenFile(OpenFile&& other) noexcept;
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // The length in bytes when the file was opened.
  uint64_t size() const { return size_; }
  // Gives up ownership of the descriptor.
  int release();

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

enum class OpenStep {
  kNone,        // `file` is open
  kOpen,        // the open failed, or what it opened lies outside the root
  kMetadata,    // the opened file's metadata could not be read
  kNotRegular,  // a directory, FIFO, socket or device
};

struct OpenOutcome {
  OpenFile file;
  OpenStep failed = OpenStep::kNone;
  std::string error;  // the system's text for the failed step (or what was refused)

  bool ok() const { return failed == OpenStep::kNone; }
};

// Opens `path` of the system's file system (the path-based readers have no environment) without
// waiting on a FIFO or device: the open is non-blocking and anything but a regular file fails with
// kNotRegular ("Is a directory", "Not a regular file (FIFO)", ...).
OpenOutcome open_regular_file(const std::filesystem::path& path);

// How open_regular_beneath confines the open. kAuto takes the kernel's resolution where it has
// it and the descriptor check otherwise; kKernel fails where the kernel lacks it, and
// kDescriptorCheck never asks the kernel (tests pin each road).
enum class BeneathMode { kAuto, kKernel, kDescriptorCheck };

// Opens `path` (under the canonical `root`, normally canonical itself) as open_regular_file does,
// such that the file opened lies beneath `root` whatever links change on the way: the kernel
// resolves the path relative to the root's descriptor and refuses to leave it; where it cannot
// (no openat2, or an absolute link or a mount on the way), the path is opened from the root's
// descriptor and its real path must lie under the root (fs::open_beneath). Links that stay inside
// the root work either way. The root is opened without following a link: a root that a link has
// replaced since it was resolved, or that is no longer a folder, fails with kOpen, as does a
// refused escape. Every open and look goes through `env`.
OpenOutcome open_regular_beneath(const std::filesystem::path& root,
                                 const std::filesystem::path& path, FsEnv& env,
                                 BeneathMode mode = BeneathMode::kAuto);

// Takes over a freshly opened descriptor: a regular file becomes the outcome's `file`; anything
// else is closed and fails with kNotRegular (or kMetadata when it cannot be looked at). The look
// goes through `env`.
OpenOutcome adopt_regular(int fd, FsEnv& env);

// Opens for reading the file that the O_PATH descriptor `found` stands for (as open_beneath gave
// it), without looking any name up again; anything but a regular file is refused before it is
// opened (kNotRegular), so no FIFO or device is ever opened, and the file is opened blocking, as a
// regular file is read (sendfile included). `found` stays open. The look and the open go through
// `env`.
OpenOutcome open_found_regular(int found, FsEnv& env);

// open_regular_file with its failure as one error text.
Result<OpenFile> open_regular(const std::filesystem::path& path);

}  // namespace vedided::fs
