// The transfer server's two file handlers, apart from the HTTP server: a download opened and
// checked for sending, and an upload whose body is received into a temporary file without a name
// beneath the root and, once whole, put in place beneath the root by descriptor with one rename
// (a failed upload leaves the old file as it was, and nothing of its own). Any thread; no lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "common/open_file.h"
#include "common/result.h"
#include "common/unique_fd.h"

namespace vedided::wifi {

inline constexpr std::uint64_t kUploadLimit = 524288000;  // 500 MiB
inline constexpr const char* kBufferFailed = "Failed to buffer the request body: ";

struct TextReply {
  int status = 200;
  std::string body;
};

// The file `path` names under the canonical `root`, found by descriptor beneath the root folder
// opened without following a link (a root swapped for a link is refused), and opened for reading
// only when it is a regular file (no FIFO or device is ever opened). Failures as replies: 400
// with the path guard's text, 404 with the system's description.
std::variant<fs::OpenFile, TextReply> open_download(const std::filesystem::path& root,
                                                    const std::string& path);

// An upload body as it arrives, in a temporary file of the folder `folder` that has no name
// (O_TMPFILE), so that a body that never completes, or a process killed meanwhile, leaves
// nothing. Where the file system has no such files, a short name of our own (".vedided-upload-
// {pid}-{n}") is used and removed when the body is dropped unplaced. One thread at a time.
class UploadBody {
 public:
  // A body in the library root. Error: the system's text.
  static Result<std::unique_ptr<UploadBody>> begin(const std::filesystem::path& root);
  static Result<std::unique_ptr<UploadBody>> begin_in(UniqueFd folder);
  ~UploadBody();
  UploadBody(const UploadBody&) = delete;
  UploadBody& operator=(const UploadBody&) = delete;

  // Appends bytes. Error: the system's text.
  Status append(const char* data, std::size_t size);
  std::uint64_t size() const { return size_; }
  int fd() const { return file_.get(); }

  // Gives the file the name `name` in `folder` (an O_PATH descriptor), replacing what is there
  // in one rename. Error: the system's text.
  Status place(int folder, const std::string& name, bool exists);

 private:
  UploadBody() = default;
  Status place_copy(int folder, const std::string& name, bool exists);

  UniqueFd folder_;
  UniqueFd file_;
  std::string temp_name_;  // empty while the file has no name
  std::uint64_t size_ = 0;
};

// Removes the named temporaries (".vedided-upload-{pid}-{n}") that uploads of a process that is
// gone left in the root folder, where bodies without an unnamed temporary are received. Never
// fails; what cannot be removed stays.
void sweep_upload_leftovers(const std::filesystem::path& root);

// Stores the whole `body` at `path` under `root` unless the same bytes are already there (the
// file and its modification time are then left alone). Replies: 200 "OK"; 400 with the path
// guard's text; 500 with the system's description of a failed write.
TextReply handle_upload(const std::filesystem::path& root, const std::string& path,
                        UploadBody& body);

}  // namespace vedided::wifi
