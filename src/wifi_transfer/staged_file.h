// A file written in full before it gets its name: an anonymous file (O_TMPFILE) in a folder held
// by descriptor, or, where the file system lacks that, one under a short hidden name of its own
// (".vedided-staged-PID-N", whatever the final name's length). It gets its final name in a folder
// descriptor once complete, so nothing at the final path changes until then and no link on the
// way can redirect it. Dropping the object leaves nothing behind; what a killed process left
// under such a name is swept when a named file is next made in that folder. Move-only; one
// thread at a time.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "common/result.h"
#include "common/unique_fd.h"

namespace vedided::wifi {

class StagedFile {
 public:
  // Creates the file in the folder open as `folder` (not taken over). Error: the system's cause.
  static Result<StagedFile> create(int folder);

  StagedFile(StagedFile&& other) noexcept = default;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  // Appends; false with the cause in `error()`.
  bool write(const char* data, std::size_t size);
  const std::string& error() const { return error_; }
  // A path that opens the staged content for reading.
  std::filesystem::path read_path() const;
  // Flushes the content to disk and names it `name` (one component) in the folder open as
  // `folder` (same file system), replacing what is there; a link standing at the name is
  // replaced, never followed. Error: the system's cause. Call once.
  Status commit(int folder, const std::string& name);

 private:
  StagedFile(UniqueFd fd, UniqueFd named_folder, std::string named)
      : fd_(std::move(fd)), named_folder_(std::move(named_folder)), named_(std::move(named)) {}

  UniqueFd fd_;
  UniqueFd named_folder_;  // the folder of a named file; unused for an anonymous one
  std::string named_;      // empty for an anonymous file
  std::string error_;
};

}  // namespace vedided::wifi
