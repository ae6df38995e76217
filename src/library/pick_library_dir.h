// The body of `pick_library_dir`: the host's native folder picker titled "Choose Music Library
// Folder". The chosen folder as text (bytes that are not UTF-8 become U+FFFD), or nothing when the
// picker was cancelled or could not be shown. Main thread (the picker is modal).
#pragma once

#include <optional>
#include <string>

#include "platform/host.h"

namespace vedided::library {

inline constexpr const char* kPickLibraryDirTitle = "Choose Music Library Folder";

std::optional<std::string> pick_library_dir(host::Dialogs& dialogs);

}  // namespace vedided::library
