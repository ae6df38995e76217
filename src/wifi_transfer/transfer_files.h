// The transfer server's two file handlers, apart from the HTTP server: a download opened and
// checked for sending, and an upload whose body is received into a temporary file without a name
// beneath the root and, once whole, put in place beneath the root by descriptor with one rename
// (a failed upload leaves the old file as it was, and nothing of its own). Any thread; no lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "common/fs_env.h"
#include "common/open_file.h"
#include "common/result.h"
#include "common/temp_file.h"

namespace vedided::wifi {

inline constexpr std::uint64_t kUploadLimit = 524288000;  // 500 MiB
inline constexpr const char* kBufferFailed = "Failed to buffer the request body: ";

struct TextReply {
  int status = 200;
  std::string body;
};

// The file `path` names under the canonical `root`, found by descriptor beneath the root folder
// opened without following a link (a root swapped for a link is refused), and opened for reading
// only when it is a regular file (no FIFO or device is ever opened). Every file-system call goes
// through `env`. Failures as replies: 400 with the path guard's text, 404 with the system's
// description.
std::variant<fs::OpenFile, TextReply> open_download(const std::filesystem::path& root,
                                                    const std::string& path, fs::FsEnv& env);

// An upload body as it arrives, in a temporary file (fs::TempFile) of the library root: unnamed
// where the file system has such files, so that a body that never completes, or a process killed
// meanwhile, leaves nothing; while it arrives only the temporary's own descriptor is held (and,
// for a named temporary, its folder's). The first failure to store it (the temporary could not be
// made, a write failed) sticks; the handler answers it as a failed write. One thread at a time.
class UploadBody {
 public:
  // A body in the library root.
  static std::unique_ptr<UploadBody> begin(const std::filesystem::path& root, fs::FsEnv& env);
  UploadBody(const UploadBody&) = delete;
  UploadBody& operator=(const UploadBody&) = delete;

  // Appends bytes. Error: the system's text (the first failure, from then on).
  Status append(const char* data, std::size_t size);
  // The bytes received so far.
  std::uint64_t size() const { return size_; }
  // The first failure to store the body (ok while none).
  const Status& status() const { return file_ ? file_->status() : failed_; }
  // The temporary; only while status() is ok.
  fs::TempFile& file() { return *file_; }

 private:
  UploadBody() = default;

  std::optional<fs::TempFile> file_;
  Status failed_;  // why there is no temporary
  std::uint64_t size_ = 0;
};

// Stores the whole `body` at `path` under `root` unless the same bytes are already there (the
// file and its modification time are then left alone): put in place beneath the root by
// descriptor in one rename, over a file whose owner, group, mode, extended attributes and flags
// the new one keeps; copied first where the target folder lies on another file system. A body
// that could not be stored whole (a full disk) gets the reply of a failed write after the path
// checks. Replies: 200 "OK"; 400 with the path guard's text; 500 with the system's description of
// a failed write. Every file-system call goes through `env`.
TextReply handle_upload(const std::filesystem::path& root, const std::string& path,
                        UploadBody& body, fs::FsEnv& env);

}  // namespace vedided::wifi
