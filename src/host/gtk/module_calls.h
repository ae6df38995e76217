// The desktop host's side of the page's module calls: its event listeners and update check, handed
// to the shared module answers (host/page_modules.h). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/result.h"
#include "platform/host.h"
#include "platform/invocation.h"
#include "shell/page_modules.h"

namespace vedided::host::gtk {

// Who listens to which event on the page, as the page registered it. Main thread only.
class EventListeners {
 public:
  void add(const std::string& event, uint64_t id) { by_event_[event].insert(id); }
  void remove(const std::string& event, uint64_t id);
  bool has(std::string_view event) const;
  // The page went away (reload or navigation): its listeners with it.
  void clear() { by_event_.clear(); }

 private:
  std::map<std::string, std::set<uint64_t>, std::less<>> by_event_;
};

using host::MessageButtons;
using host::MessageRequest;

struct ModuleServices {
  host::Host* host = nullptr;
  EventListeners* listeners = nullptr;
  // Shows a message box without blocking the caller; `done` gets true for Yes or OK (always true
  // for an OK-only box). Main thread.
  std::function<void(MessageRequest, std::function<void(bool)>)> show_message;
  // Runs the update check away from the main thread; `done` gets the reply's JSON text and may
  // be called on any thread.
  std::function<void(std::function<void(Result<std::string>)>)> check_update;
};

using host::is_web_address;

// Answers one call of `module`.`op` with the arguments object the page sent, for the page of
// window `window`. Replies exactly once: at once, or later for dialogs and the update check.
void call_module(const ModuleServices& services, std::string_view module, std::string_view op,
                 const nlohmann::json& args, std::string_view window, host::ReplyFn reply);

}  // namespace vedided::host::gtk
