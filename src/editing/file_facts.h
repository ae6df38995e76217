// What the editing commands record of a file from its metadata: size and modification time.
// Blocking; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "common/result.h"

namespace vedided::editing {

struct FileFacts {
  std::uint64_t size = 0;
  // Milliseconds since the Unix epoch (whole seconds x 1000 + nanoseconds / 1e6, rounded down);
  // nothing for a time before the epoch.
  std::optional<std::uint64_t> modified_ms;
};

// The facts of the file at `path`, links followed. Error: the system's cause.
Result<FileFacts> read_file_facts(const std::filesystem::path& path);
// The facts of the file open as `fd`.
Result<FileFacts> read_file_facts_at(int fd);

// The error text of a modification time before the epoch.
inline constexpr const char* kTimeBeforeEpoch = "modification time lies before the Unix epoch";

}  // namespace vedided::editing
