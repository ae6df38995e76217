/*
 * Offers the library scan to the dispatcher as one async command, whose lambda passes the app
 * state, the host's events and the library root on to scan_library_v2_command.
 */
#include "scan/commands.h"

#include <string>

#include "scan/scan_command.h"
#include "shell/arg_kinds.h"

namespace vedided::scan {

// The argument kinds after the lambda stand in the order of its parameters.
std::vector<shell::CommandDescriptor> commands() {
  using shell::JsonText;
  return {
      shell::make_command(
          "scan_library_v2_command", shell::Runs::kAsync,
          [](shell::AppState& state, shell::AppHandle app,
             std::string library_root) -> Result<JsonText> {
            return scan_library_v2_command(state, app.host().events(), library_root);
          },
          shell::app_state(), shell::app_handle(), shell::path("libraryRoot")),
  };
}

}  // namespace vedided::scan
