/*
 * Assembles the start-up configuration by joining command tables and binding shell services to
 * this host. Commands from the application tables come first, then the extra ones, each group in
 * its given order; duplicates are kept.
 */
#include "host/gtk/desktop_startup.h"

#include <utility>

#include "app/command_tables.h"
#include "host/gtk/close_and_tray.h"
#include "host/gtk/desktop_host.h"
#include "shell/media_serving.h"
#include "shell/window_close.h"

namespace vedided::host::gtk {
namespace {

void append(std::vector<shell::CommandDescriptor>& to, std::vector<shell::CommandDescriptor> from) {
  for (shell::CommandDescriptor& d : from) to.push_back(std::move(d));
}

}  // namespace

shell::StartupConfig desktop_startup_config(DesktopHost& host,
                                            std::vector<shell::CommandDescriptor> extra_commands) {
  shell::StartupConfig config;
  append(config.commands, app::all_command_tables());
  append(config.commands, std::move(extra_commands));
  config.start_media_server = shell::start_local_media_server;
  // Holds the host by reference, so the host must outlive the returned configuration.
  config.build_tray = [&host](shell::AppState&, Host&) { return host.build_tray(); };
  config.window_event = shell::handle_window_event;
  config.music_scheme = shell::serve_music_scheme;
  return config;
}

}  // namespace vedided::host::gtk
