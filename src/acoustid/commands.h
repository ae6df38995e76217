// The acoustic fingerprint's command for the dispatcher's table: generate_acoust_id_command
// (sync; absPath), replying {"id","duration"} in that order or its error text.
#pragma once

#include <vector>

#include "shell/command.h"

namespace vedided::acoustid {

std::vector<shell::CommandDescriptor> commands();

}  // namespace vedided::acoustid
