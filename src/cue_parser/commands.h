// The CUE sheet parser's command for the dispatcher's table: parse_cue_sheet_command (sync;
// cuePath), replying the sheet's JSON or the parser's error text.
#pragma once

#include <vector>

#include "shell/command.h"

namespace vedided::cue_parser {

std::vector<shell::CommandDescriptor> commands();

}  // namespace vedided::cue_parser
