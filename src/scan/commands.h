// The commands of the library scan and audio analysis, for the dispatcher's table:
// scan_library_v2_command (async; libraryRoot), parse_cue_sheet_command (sync; cuePath) and
// generate_acoust_id_command (sync; absPath).
#pragma once

#include <vector>

#include "shell/command.h"

namespace vedided::scan {

std::vector<shell::CommandDescriptor> commands();

}  // namespace vedided::scan
