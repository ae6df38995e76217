// Start-up: assembles the shell on an application host and hands the main thread to its event
// loop. run() is called once, on the main thread.
//
// Order: raise the soft descriptor limit to the hard one (descriptor_limit.h); create AppState (no
// media base URL, close action "exit", no library root); register the setup hook, the window-event
// handler, the command dispatcher and the `music` scheme with the host; build the application
// context on a start-up thread with an 8 MiB stack and wait for it; run the host. Failures that end
// the start print one line on stderr and give exit code 101.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/result.h"
#include "platform/application.h"
#include "shell/app_state.h"
#include "shell/command.h"
#include "shell/media_serving.h"

namespace vedided::shell {

inline constexpr size_t kStartupStackBytes = 8u * 1024u * 1024u;
inline constexpr int kStartupFailureExitCode = 101;

// The commands and services the host and subsystems hand to start-up; an empty handler is
// not registered.
// The media server and the `music` scheme default to the shell's own (media_serving.h).
struct StartupConfig {
  std::vector<CommandDescriptor> commands;
  // Starts the local media server and gives where the page reaches it.
  std::function<Result<media::MediaEndpoint>(AppState&, host::Host&)> start_media_server =
      start_local_media_server;
  // Builds the tray icon and its menu; an error abandons the start.
  std::function<Status(AppState&, host::Host&)> build_tray;
  // Returns true to veto a close request.
  std::function<bool(AppState&, host::Host&, const host::WindowEvent&)> window_event;
  std::function<host::SchemeResponse(AppState&, const host::SchemeRequest&)> music_scheme =
      serve_music_scheme;
};

// The setup hook: starts the media server and stores its base URL (a failure of either is silent
// and leaves the URL unset), then builds the tray, whose error is the hook's error. Main thread.
Status setup_app(AppState& state, host::Host& host, const StartupConfig& config);

// Runs fn on a new thread with a stack of `stack_bytes` and waits for it to end. Fails with the
// system's error text when the thread cannot be created.
Status run_on_thread_with_stack(size_t stack_bytes, const std::function<void()>& fn);

// Builds, configures and runs the application. Returns 0 when the host's loop returns normally,
// 101 after a failed start-up thread, context build, command table or run.
int run(host::Application& app, StartupConfig config);

}  // namespace vedided::shell
