// The host modules the page calls besides commands (window, event, dialog, shell, updater): the
// granted operations, their argument rules and failure texts, answered over the platform seams
// and a few host-supplied services, so every host answers them alike. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/result.h"
#include "platform/host.h"
#include "platform/invocation.h"

namespace vedided::host {

// True when the page may call this operation of this host module; the program's own commands
// need no grant and are not asked about here.
bool is_granted(std::string_view module, std::string_view operation);
// The refusal text of an operation that is not granted.
std::string not_granted_message(std::string_view module, std::string_view operation);

// True for an absolute http or https address (scheme in any letter case).
bool is_web_address(std::string_view url);

enum class MessageButtons { kOk, kYesNo, kOkCancel };

struct MessageRequest {
  std::string text;
  std::string title;  // the product name when the page gives none
  MessageKind kind = MessageKind::kInfo;
  MessageButtons buttons = MessageButtons::kOk;
};

// What a host supplies to answer module calls.
struct PageModuleServices {
  Host* host = nullptr;
  // The page starts (listen true) or ends listening to `event` under listener number `id`.
  std::function<void(bool listen, const std::string& event, uint64_t id)> set_listener;
  // Shows a message box; `done` gets true for Yes or OK. May answer later.
  std::function<void(MessageRequest, std::function<void(bool)>)> show_message;
  // Checks for an update; `done` gets the reply's JSON text ({"version","notes"} or null), or the
  // failure, on any thread.
  std::function<void(std::function<void(Result<std::string>)>)> check_update;
};

// Answers one call of `module`.`op` with the arguments object the page sent, for the page of
// window `window`. Replies exactly once: at once, or later for dialogs and the update check.
void call_page_module(const PageModuleServices& services, std::string_view module,
                      std::string_view op, const nlohmann::json& args, std::string_view window,
                      ReplyFn reply);

}  // namespace vedided::host
