#include "shell/media/library_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/fs.h"

namespace vedided::media {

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

fs::OpenOutcome open_library_file(const ResolvedPath& resolved) {
  // The media routes serve the system's file system: they are an owner of their own, started with
  // the host, and no command's environment reaches them.
  return fs::open_regular_beneath(resolved.root, resolved.canonical, fs::system_env());
}

Status probe_read(const fs::OpenFile& file, uint64_t offset) {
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
