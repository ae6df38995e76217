// The transfer server's two file handlers, apart from the HTTP library: a download opened and
// checked for streaming, and an upload streamed into a temporary file beside its target and put
// in place by one rename (a failed upload leaves the old file as it was). Any thread; no lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "common/result.h"

namespace vedided::wifi {

inline constexpr std::uint64_t kUploadLimit = 524288000;  // 500 MiB
inline constexpr const char* kBufferFailed = "Failed to buffer the request body: ";

struct TextReply {
  int status = 200;
  std::string body;
};

// An open file to send whole; owns the descriptor.
class DownloadFile {
 public:
  DownloadFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~DownloadFile();
  DownloadFile(DownloadFile&& o) noexcept : fd_(o.fd_), size_(o.size_) { o.fd_ = -1; }
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;
  DownloadFile& operator=(DownloadFile&&) = delete;

  std::uint64_t size() const { return size_; }
  // Reads up to `size` bytes at `offset`; the count read, or -1.
  long read_at(char* buffer, std::size_t size, std::uint64_t offset) const;

 private:
  int fd_;
  std::uint64_t size_;
};

// The file `path` names under `root`, opened (never blocking on a FIFO or device) and checked to
// be a regular file that really lies under the root. Failures as replies: 400 with the path
// guard's text, 404 with the system's description.
std::variant<DownloadFile, TextReply> open_download(const std::filesystem::path& root,
                                                    const std::string& path);

// Hands the body to `sink` piece by piece; false when it could not be received whole (`cause`).
using BodySink = std::function<bool(const char* data, std::size_t size)>;
using BodyReader = std::function<bool(const BodySink& sink, std::string& cause)>;

// Stores the body at `path` under `root` unless the same bytes are already there (the file and
// its modification time are then left alone). `declared_length` is the request's Content-Length
// when it has one. Replies: 200 "OK"; 400 with the path guard's text; 413 / 400 when the body
// passes `limit` or breaks off; 500 with the system's description of a failed write.
TextReply handle_upload(const std::filesystem::path& root, const std::string& path,
                        std::optional<std::uint64_t> declared_length, const BodyReader& read_body,
                        std::uint64_t limit = kUploadLimit);

}  // namespace vedided::wifi
