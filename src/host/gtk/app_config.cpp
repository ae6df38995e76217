#include "host/gtk/app_config.h"

#include <cstdlib>

namespace vedided::host::gtk {
namespace {

struct Grant {
  std::string_view module;
  std::string_view operation;
};

// The one capability of the window `main`: what the title bar, the drag regions, the progress
// wrappers, the message dialogs and the update check call.
constexpr Grant kGrants[] = {
    {"window", "minimize"},
    {"window", "maximize"},
    {"window", "unmaximize"},
    {"window", "is_maximized"},
    {"window", "close"},
    {"window", "start_dragging"},
    {"window", "internal_toggle_maximize"},
    {"event", "listen"},
    {"event", "unlisten"},
    {"dialog", "message"},
    {"shell", "open"},
    {"updater", "check"},
};

}  // namespace

bool is_granted(std::string_view module, std::string_view operation) {
  for (const Grant& g : kGrants) {
    if (g.module == module && g.operation == operation) return true;
  }
  return false;
}

std::string not_granted_message(std::string_view module, std::string_view operation) {
  return std::string(module) + "." + std::string(operation) + " not allowed";
}

std::string update_server() {
  const char* value = std::getenv(kUpdateServerVariable);
  std::string server = (value != nullptr && *value != '\0') ? value : kDefaultUpdateServer;
  while (!server.empty() && server.back() == '/') server.pop_back();
  return server;
}

}  // namespace vedided::host::gtk
