// The web-view application host that start-up drives: it builds the application context, then
// runs the event loop with the handlers the shell registers.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "platform/host.h"
#include "platform/invocation.h"

namespace vedided::host {

// A window event as the window-event handler sees it.
struct WindowEvent {
  enum class Kind { kCloseRequested, kDestroyed, kOther };
  std::string window;  // the window's label
  Kind kind = Kind::kOther;
};

// One request of a custom URI scheme and its answer.
struct SchemeRequest {
  std::string method;
  std::string uri;
  std::vector<std::pair<std::string, std::string>> headers;
};
struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order they are sent
  std::string body;                                          // sent first
  // When set, the rest of the body, streamed: each call fills up to `capacity` bytes and gives the
  // count, 0 at the end; an error ends the response unfinished.
  std::function<Result<size_t>(char* buffer, size_t capacity)> read_more;
};

// What start-up registers with the host. Every handler is called on the main thread; an empty
// handler means nothing is registered for it.
struct AppHooks {
  // Called once when the application is ready, before the page loads; an error abandons the start.
  std::function<Status()> setup;
  // Called for every event of every window; returns true to veto a close request.
  std::function<bool(const WindowEvent&)> window_event;
  // Called for every command call. True: the call was taken (moved from) and gets exactly one
  // reply. False: the name is unknown; the call is left untouched and the host rejects it with
  // unknown_command_message().
  std::function<bool(Invocation&)> dispatch;
  // The handler of the `music` URI scheme.
  std::function<SchemeResponse(const SchemeRequest&)> music_scheme;
  // Checks for an update newer than `current_version` away from the main thread; `done` gets the
  // page's reply text ({"version","notes"} or null) or the failure, on any thread.
  std::function<void(std::string current_version, std::function<void(Result<std::string>)> done)>
      check_update;
};

class Application : public Host {
 public:
  // Builds the application context (configuration, embedded page). Runs on the start-up thread,
  // before run(); an error ends the start.
  virtual Status build_context() = 0;
  // Creates the main window, calls hooks.setup once, loads the page and runs the event loop on the
  // calling (main) thread until the application exits. An error is the host's failure to run.
  virtual Status run(AppHooks hooks) = 0;
};

}  // namespace vedided::host
