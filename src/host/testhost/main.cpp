// vedided-testhost: the application core behind a loopback HTTP bridge, for the browser
// end-to-end tests. Prints "VEDIDED_TESTHOST http://127.0.0.1:PORT/?token=T" once it serves and
// runs until SIGTERM or SIGINT, POST /control/exit, or (with --exit-with-stdin) the end of its
// standard input.
//
//   vedided-testhost [--config-home DIR] [--library-root DIR] [--exit-with-stdin]
//
//   --config-home DIR   sets XDG_CONFIG_HOME, so the data folder is DIR/Vedided
//   --library-root DIR  the library root held in the application state from the start
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "app/command_tables.h"
#include "common/fs.h"
#include "common/http/socket_filter.h"
#include "common/log.h"
#include "host/testhost/testhost_app.h"
#include "shell/allocator_tuning.h"
#include "shell/media/media_server.h"
#include "shell/media_serving.h"
#include "shell/startup.h"
#include "shell/window_close.h"

namespace {

using namespace vedided;

// 128 random bits as 32 hex digits, from the system's entropy source.
std::string make_token() {
  std::random_device device;
  static const char* kHex = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 4; ++i) {
    uint32_t word = device();
    for (int k = 0; k < 8; ++k) {
      token += kHex[word & 15];
      word >>= 4;
    }
  }
  return token;
}

int usage() {
  std::fprintf(stderr,
               "usage: vedided-testhost [--config-home DIR] [--library-root DIR] "
               "[--exit-with-stdin]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts. A refusal leaves the allocator's defaults.
  (void)shell::fix_allocator_thresholds();
  // The browser scenarios point every service at 127.0.0.1; nothing may reach further.
  http::install_loopback_guard();
  // The Wi-Fi service listens and announces on loopback only (a scenario may pick the ports).
  ::setenv("VEDIDED_WIFI_BIND_ADDRESS", "127.0.0.1", 1);
  ::setenv("VEDIDED_WIFI_LIMITED_BROADCAST", "127.255.255.255", 1);
  ::setenv("VEDIDED_WIFI_FIXED_BROADCASTS", "", 1);
  ::setenv("VEDIDED_WIFI_PROBE_INTERFACES", "off", 1);
  std::optional<std::filesystem::path> library_root;
  bool exit_with_stdin = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--config-home" && i + 1 < argc) {
      std::error_code ec;
      std::filesystem::path dir = std::filesystem::absolute(argv[++i], ec);
      if (ec) return usage();
      ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    } else if (arg == "--library-root" && i + 1 < argc) {
      auto canonical = fs::canonical_path(argv[++i]);
      if (!canonical) {
        log::error_line(std::string("[testhost] library root ") + argv[i] + ": " +
                        canonical.error());
        return 2;
      }
      library_root = *canonical;
    } else if (arg == "--exit-with-stdin") {
      exit_with_stdin = true;
    } else {
      return usage();
    }
  }

  // Blocked in every thread started from here on; one thread waits for them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  static testhost::TestHostApp app(make_token());
  std::thread([stop_signals] {
    int received = 0;
    sigwait(&stop_signals, &received);
    app.exit(0);
  }).detach();
  if (exit_with_stdin) {
    std::thread([] {
      char buf[256];
      while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
      }
      app.exit(0);
    }).detach();
  }

  shell::StartupConfig config;
  config.commands = vedided::app::all_command_tables();
  config.start_media_server = [library_root](shell::AppState& state,
                                             host::Host&) -> Result<media::MediaEndpoint> {
    if (library_root) (void)state.library_root.set(*library_root);
    // The page's origin here is the bridge's, so the media server allows that one.
    media::MediaServerContext context{[&state] { return shell::library_root_for_serving(state); },
                                      shell::app_running(), app.page_origin()};
    return media::start_media_server(std::move(context));
  };

  // Close requests follow the stored close action as on the desktop; a destroyed window leaves
  // the running flag set, because the test host keeps serving so the test can look.
  config.window_event = [](shell::AppState& state, host::Host& host,
                           const host::WindowEvent& event) {
    if (event.kind == host::WindowEvent::Kind::kDestroyed) return false;
    return shell::handle_window_event(state, host, event);
  };

  int code = shell::run(app, std::move(config));
  return code != 0 ? code : app.exit_code();
}
