/*
 * Reads the update server's address from the environment, or a default, without trailing slashes.
 */
#include "host/gtk/app_config.h"

#include <cstdlib>

namespace vedided::host::gtk {
std::string update_server() {
  const char* value = std::getenv(kUpdateServerVariable);
  // An empty variable counts as unset.
  std::string server = (value != nullptr && *value != '\0') ? value : kDefaultUpdateServer;
  while (!server.empty() && server.back() == '/') server.pop_back();
  return server;
}

}  // namespace vedided::host::gtk
