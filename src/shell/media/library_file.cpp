#include "shell/media/library_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/fs.h"

namespace vedided::media {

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

OpenOutcome open_regular_file(const std::filesystem::path& path) {
  OpenOutcome out;
  // O_NONBLOCK keeps the open of a FIFO without a writer from hanging the serving thread.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    out.failed = OpenStep::kOpen;
    out.error = std::strerror(errno);
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    out.failed = OpenStep::kMetadata;
    out.error = std::strerror(errno);
    ::close(fd);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.failed = OpenStep::kNotRegular;
    out.error = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "Not a regular file";
    ::close(fd);
    return out;
  }
  out.file = OpenFile(fd, static_cast<uint64_t>(st.st_size));
  return out;
}

ResolvedPath resolve_under_root(std::string_view decoded_path, const LibraryRootProvider& root) {
  ResolvedPath out;
  if (decoded_path.find('\0') != std::string_view::npos) {
    // The system would cut the path at the NUL and look at a different file.
    out.failed = PathStep::kCanonicalize;
    out.error = "path contains a NUL byte";
    return out;
  }
  auto canonical = fs::canonical_path(std::filesystem::path(std::string(decoded_path)));
  if (!canonical.ok()) {
    out.failed = PathStep::kCanonicalize;
    out.error = canonical.error();
    return out;
  }
  out.canonical = std::move(canonical).value();
  std::optional<std::filesystem::path> library_root = root ? root() : std::nullopt;
  if (!library_root) {
    out.failed = PathStep::kRootUnset;
    return out;
  }
  out.root = std::move(*library_root);
  if (!fs::is_under_root(out.canonical, out.root)) out.failed = PathStep::kOutsideRoot;
  return out;
}

Status probe_read(const OpenFile& file, uint64_t offset) {
  char byte;
  while (true) {
    ssize_t n = ::pread(file.fd(), &byte, 1, static_cast<off_t>(offset));
    if (n == 1) return ok_status();
    if (n == 0) return Error{"file ended before the requested bytes"};
    if (errno != EINTR) return Error{std::strerror(errno)};
  }
}

Result<size_t> read_next_chunk(FileBody& body, char* buf, size_t capacity) {
  size_t want = body.length < capacity ? static_cast<size_t>(body.length) : capacity;
  size_t got = 0;
  while (got < want) {
    ssize_t n =
        ::pread(body.file.fd(), buf + got, want - got, static_cast<off_t>(body.offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{std::strerror(errno)};
    }
    if (n == 0) return Error{"file ended before the requested bytes"};
    got += static_cast<size_t>(n);
  }
  body.offset += got;
  body.length -= got;
  return got;
}

}  // namespace vedided::media
