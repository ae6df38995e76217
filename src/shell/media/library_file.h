// Library files as the media server and the music scheme serve them: the path check against the
// library root and the open, non-blocking and regular-files-only. Thread-safe; failures come back
// as values naming the failed step, with the system's error text for diagnostics.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vedided::media {

// The library root in canonical form, or nothing while it is unset (a poisoned lock reads as
// unset). Called once per request, from the thread serving it.
using LibraryRootProvider = std::function<std::optional<std::filesystem::path>()>;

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

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

enum class OpenStep { kNone, kOpen, kMetadata, kNotRegular };

struct OpenOutcome {
  OpenFile file;
  OpenStep failed = OpenStep::kNone;  // kNone: `file` is open
  std::string error;                  // the system's text for the failed step
};

// Opens `path` without following it into a blocking FIFO or device: the open is non-blocking and
// anything but a regular file (directory, FIFO, socket, device) fails with kNotRegular.
OpenOutcome open_regular_file(const std::filesystem::path& path);

enum class PathStep { kNone, kCanonicalize, kRootUnset, kOutsideRoot };

struct ResolvedPath {
  PathStep failed = PathStep::kNone;  // kNone: `canonical` lies under `root`
  std::filesystem::path canonical;
  std::filesystem::path root;
  std::string error;  // the canonicalisation's error text
};

// Canonicalises a decoded request path (a relative one against the working directory, links
// resolved, so a link out of the root is judged by where it leads), then checks it against the
// root component by component. A path holding a NUL byte fails canonicalisation.
ResolvedPath resolve_under_root(std::string_view decoded_path, const LibraryRootProvider& root);

// Reads one byte at `offset` to learn whether the file can be read there.
Status probe_read(const OpenFile& file, uint64_t offset);

// A span of an open file that a response sends as its body, read in chunks.
struct FileBody {
  OpenFile file;
  uint64_t offset = 0;  // next byte to send
  uint64_t length = 0;  // bytes still to send
};

// Reads the next min(capacity, body.length) bytes into `buf` and advances the span. Fails with
// the system's text on a read error, or when the file ends before the span does.
Result<size_t> read_next_chunk(FileBody& body, char* buf, size_t capacity);

}  // namespace vedided::media
