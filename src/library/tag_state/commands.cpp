/*
 * Builds the command table that binds the page's two tag-state commands to the store. Each
 * lambda's parameters follow the order of the argument kinds listed after it, and an error it
 * returns is the command's result.
 */
#include "library/tag_state/commands.h"

#include <string>

#include "library/tag_state/library_cache_keys.h"
#include "library/tag_state/tag_state_store.h"
#include "shell/arg_kinds.h"

namespace vedided::library::tag_state {

std::vector<shell::CommandDescriptor> commands() {
  std::vector<shell::CommandDescriptor> table;
  table.push_back(shell::make_command(
      "read_tag_state", shell::Runs::kSync,
      [](std::string library_root) -> Result<nlohmann::json> {
        return read_tag_state(LibraryFolder::open_text(library_root, fs::system_env()));
      },
      shell::path("libraryRoot")));
  table.push_back(shell::make_command(
      "write_tag_state", shell::Runs::kSync,
      [](std::string library_root, nlohmann::json state) -> Status {
        // The root stays text here, since write_tag_state makes the folder itself, and only after
        // the state has passed its check.
        return write_tag_state(library_root, state, fs::system_env());
      },
      shell::path("libraryRoot"), shell::json_value("state")));
  return table;
}

}  // namespace vedided::library::tag_state
