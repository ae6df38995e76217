// The AI commands' table: call_ai_tagging, call_ai_tagging_single and call_ai_translate_lyric,
// all async with the one argument `request`. Each call runs its exchange on the runtime's blocking
// pool against the process's AI service URL.
#pragma once

#include <vector>

#include "shell/command.h"

namespace vedided::ai {

std::vector<shell::CommandDescriptor> commands();

}  // namespace vedided::ai
