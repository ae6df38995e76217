// File-system helpers shared by every subsystem: canonical paths, the "is under root" test,
// whole-file reads, atomic whole-file writes and renames that never replace. Thread-safe; failures
// come back as Result errors whose text is the system's cause (no operation prefix).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vedided::fs {

using Path = std::filesystem::path;

// The absolute path with every symlink, "." and ".." resolved; the path must exist.
Result<Path> canonical_path(const Path& path);

// True when `path` equals `root` or lies below it, compared component by component
// ("/music2" is not under "/music"). Both should be canonical.
bool is_under_root(const Path& path, const Path& root);

// The path of `path` below `root` with '/' separators, or an error when it is not under it.
Result<std::string> relative_to_root(const Path& path, const Path& root);

Result<std::string> read_file(const Path& path);

// Writes `bytes` to a temporary file in the same folder, flushes and fsyncs it, and renames it over
// `path`; readers see the old or the new file, never a torn one. The temporary file is removed on
// failure. The folder must exist.
Status atomic_write_file(const Path& path, std::string_view bytes);

// Renames `from` to `to`, failing with "File exists"-style text when `to` already exists.
Status rename_no_replace(const Path& from, const Path& to);

}  // namespace vedided::fs
