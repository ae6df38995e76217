// The command `pick_library_dir`: the native folder picker titled "Choose Music Library Folder",
// through the host's Dialogs seam. Answers the chosen folder's path as text (bytes that are not
// UTF-8 become U+FFFD) or null when the picker was cancelled or could not be shown. Synchronous:
// the dispatcher runs it on the main thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/command.h"

namespace vedided::host::gtk {

inline constexpr const char* kPickLibraryDirTitle = "Choose Music Library Folder";

// The body: asks `host` for a folder.
std::optional<std::string> pick_library_dir(host::Host& host);

// `path` as UTF-8 text, each ill-formed byte sequence replaced by U+FFFD.
std::string path_to_text(const std::filesystem::path& path);

std::vector<shell::CommandDescriptor> picker_commands();

}  // namespace vedided::host::gtk
