// A file written in full before it gets its name: an anonymous file (O_TMPFILE) in a folder, or
// a hidden named one where the file system lacks that, given its final name by one rename once
// it is complete. Until then nothing at the final path changes; dropping the object leaves
// nothing behind. Move-only; one thread at a time.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "common/result.h"

namespace vedided::wifi {

class StagedFile {
 public:
  // Creates the file in `folder`, which must exist. Error: the system's cause.
  static Result<StagedFile> create(const std::filesystem::path& folder);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  // Appends; false with the cause in `error()`.
  bool write(const char* data, std::size_t size);
  const std::string& error() const { return error_; }
  // A path that opens the staged content for reading.
  std::filesystem::path read_path() const;
  // Flushes the content to disk and puts it at `target` (same file system), replacing what is
  // there. Error: the system's cause. Call once.
  Status commit(const std::filesystem::path& target);

 private:
  StagedFile(int fd, std::filesystem::path named) : fd_(fd), named_(std::move(named)) {}

  int fd_ = -1;
  std::filesystem::path named_;  // empty for an anonymous file
  std::string error_;
};

}  // namespace vedided::wifi
