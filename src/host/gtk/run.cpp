/*
 * Opens the display, builds the host, fits the caller's hooks into the shell's start-up and turns
 * the outcome into an exit code.
 */
#include "host/gtk/run.h"

#include <gtk/gtk.h>

#include "common/log.h"

#include <cstdio>
#include <utility>

#include "host/gtk/desktop_host.h"
#include "host/gtk/desktop_startup.h"
#include "host/gtk/run_options.h"
#include "shell/data_dir.h"
#include "shell/startup.h"

namespace vedided::host::gtk {

int run(int argc, char** argv) { return run_with(argc, argv, RunOptions{}); }

int run_with(int argc, char** argv, RunOptions options) {
  if (!gtk_init_check(&argc, &argv)) {
    log::error_line("[Vedided] cannot open the display");
    return 1;
  }

  int code = 0;
  {
    DesktopHost host(shell::resolve_data_dir());
    if (options.on_page_loaded) {
      host.on_page_loaded([&host, fn = std::move(options.on_page_loaded)] { fn(host); });
    }
    shell::StartupConfig config = desktop_startup_config(host, std::move(options.extra_commands));
    if (options.on_setup) {
      // The setup hook rides on the tray step: the wrapped builder runs first, on_setup follows
      // only if it succeeded, and the builder's status is returned unchanged.
      config.build_tray = [build = std::move(config.build_tray),
                           on_setup = std::move(options.on_setup),
                           &host](shell::AppState& state, Host& h) {
        Status built = build(state, h);
        if (built) on_setup(host, state);
        return built;
      };
    }
    code = shell::run(host, std::move(config));
    // A requested code counts only after a normal end: 0 with 3 requested gives 3, while a failed
    // start's 101 stays 101.
    if (code == 0 && host.requested_exit_code()) code = *host.requested_exit_code();
  }
  return code;
}

}  // namespace vedided::host::gtk
