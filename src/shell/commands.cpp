/*
 * Builds the shell's one-entry command table, whose body gets the injected AppState and so needs
 * no page arguments.
 */
#include "shell/commands.h"

#include "shell/app_state.h"
#include "shell/media_base_url.h"

namespace vedided::shell {

std::vector<CommandDescriptor> commands() {
  std::vector<CommandDescriptor> table;
  table.push_back(make_command("media_base_url", Runs::kSync, media_base_url, app_state()));
  return table;
}

}  // namespace vedided::shell
