// The host modules the page calls besides commands (window, event, dialog, shell, updater), with
// the operations, grants, argument rules and failure texts of the desktop host, answered by the
// test host's platform doubles. Main executor only.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/product.h"
#include "host/testhost/event_hub.h"
#include "host/testhost/platform_doubles.h"
#include "platform/host.h"
#include "platform/invocation.h"
#include "shell/page_modules.h"

namespace vedided::testhost {

inline constexpr const char* kProductName = product::kName;
inline constexpr const char* kMainWindowLabel = "main";

// What the update check answers: queued offers ({"version","notes"}) or null, one per check;
// null (nothing newer) when none is queued. Thread-safe.
class UpdateAnswers {
 public:
  void queue(nlohmann::json offer);
  nlohmann::json next();

 private:
  std::mutex mutex_;
  std::deque<nlohmann::json> offers_;
};

using host::is_granted;
using host::is_web_address;
using host::not_granted_message;

struct ModuleServices {
  host::Host* host = nullptr;
  EventHub* events = nullptr;
  ScriptedDialogs* dialogs = nullptr;
  UpdateAnswers* updates = nullptr;
  CallLog* log = nullptr;
};

// Answers one call of `module`.`op` with the arguments the page sent, for the page client
// `client` shown in window `window`. Replies exactly once, before returning.
void call_module(const ModuleServices& services, std::string_view module, std::string_view op,
                 const nlohmann::json& args, std::string_view window, const std::string& client,
                 const host::ReplyFn& reply);

}  // namespace vedided::testhost
