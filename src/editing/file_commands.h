// The page's plain file operations: create a folder, test, delete, read and write a file. Paths
// are used exactly as passed (absolute, or relative to the working folder); nothing here looks at
// the library root. Blocking; any thread. Each failure is one text naming the operation and
// ending with the system's cause.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/fs_env.h"
#include "common/result.h"

namespace vedided::editing {

// Creates the folder and every missing parent; an existing folder is success. "create dir failed:
// {}" (an existing file at the path included).
Status ensure_dir(const std::filesystem::path& path);

// True when a file or folder answers to the path (links followed); any failure to look is false.
bool file_exists(const std::filesystem::path& path);

// Removes the path for good as a file; a missing path is success. "delete file failed: {}" (a
// folder included).
Status delete_file(const std::filesystem::path& path);

// The whole file as UTF-8 text, a leading byte-order mark kept as U+FEFF. "read file failed: {}"
// (content that is not UTF-8 included).
Result<std::string> read_text_file(const std::filesystem::path& path);

// Creates the parent folder chain ("create dir failed: {}", nothing written), then replaces the
// whole file atomically with the UTF-8 byte-order mark followed by `content` ("write file failed:
// {}"; the old file stays as it was). A created folder chain stays when the write fails. The write
// goes through `env`.
Status write_text_file(const std::filesystem::path& path, std::string_view content, fs::FsEnv& env);

}  // namespace vedided::editing
