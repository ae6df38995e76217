// The command `pick_library_dir` as the test host provides it when no subsystem registers one:
// the folder picker of the host's Dialogs seam, titled "Choose Music Library Folder"; the chosen
// folder as text (ill-formed UTF-8 replaced by U+FFFD) or null when cancelled. Synchronous.
#pragma once

#include <vector>

#include "shell/command.h"

namespace vedided::testhost {

inline constexpr const char* kPickLibraryDirTitle = "Choose Music Library Folder";

// Appends the command to `commands` unless one of that name is there already.
void add_picker_command(std::vector<shell::CommandDescriptor>& commands);

}  // namespace vedided::testhost
