/*
 * Checks a page's call against a fixed table of grants, then routes it by module name to window
 * operations, listener bookkeeping, a message box, the address launcher or the update check.
 * Argument readers return a `Result`, and the first error becomes the failure reply. Window, event
 * and shell calls are answered before `call_page_module` returns; dialogs and update checks hand
 * the reply to a callback. The grant check must come first, since the later branches rely on it to
 * rule out unknown operations.
 */
#include "shell/page_modules.h"

#include <memory>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/product.h"
#include "common/text.h"

namespace vedided::host {
namespace {

using nlohmann::json;

constexpr const char* kProductName = product::kName;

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

// Success carries the JSON text `null`, because these operations have no value to give back.
Reply reply_of(const Status& s) { return s ? Reply::success("null") : Reply::failure(s.error()); }

// The text member `key`, nothing when absent or null, an error for any other type.
Result<std::optional<std::string>> optional_text(const json& args, const char* key) {
  // Arguments that are not an object count as having no members, so `required_text` reports the
  // missing key rather than a type error.
  if (!args.is_object()) return std::optional<std::string>();
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return Error{std::string("`") + key + "` must be a string"};
  return std::optional<std::string>(it->get<std::string>());
}

Result<std::string> required_text(const json& args, const char* key) {
  auto value = optional_text(args, key);
  if (!value) return Error{value.error()};
  if (!value->has_value()) return Error{std::string("missing `") + key + "`"};
  // The two dereferences unwrap the `Result` and then the optional; both were checked above. An
  // empty string counts as present.
  return std::move(**value);
}

Result<uint64_t> listener_id(const json& args) {
  if (!args.is_object()) return Error{"missing `id`"};
  auto it = args.find("id");
  // nlohmann's `is_number_integer` holds for signed and unsigned storage alike, so the sign is
  // tested only on signed values: 7 passes, -1 and 7.0 fail. Reading a large unsigned number as
  // `int64_t` could make it look negative.
  if (it == args.end() || !it->is_number_integer() ||
      (!it->is_number_unsigned() && it->get<int64_t>() < 0)) {
    return Error{"`id` must be a listener number"};
  }
  return it->get<uint64_t>();
}

// Reads text, title, kind and buttons in that order and stops at the first bad one.
// `{"text":"Hi"}` gives the product name as title, kind info and a single OK button. Kind and
// button names match in exact letter case, so `yesno` is an error.
Result<MessageRequest> message_request(const json& args) {
  MessageRequest m;
  auto text = required_text(args, "text");
  if (!text) return Error{text.error()};
  m.text = std::move(*text);
  auto title = optional_text(args, "title");
  if (!title) return Error{title.error()};
  // The default covers an absent or null title; an empty string from the page stays empty.
  m.title = title->value_or(kProductName);
  auto kind = optional_text(args, "kind");
  if (!kind) return Error{kind.error()};
  std::string k = kind->value_or("info");
  if (k == "info") {
    m.kind = MessageKind::kInfo;
  } else if (k == "warning") {
    m.kind = MessageKind::kWarning;
  } else if (k == "error") {
    m.kind = MessageKind::kError;
  } else {
    return Error{"unknown dialog kind " + k};
  }
  auto buttons = optional_text(args, "buttons");
  if (!buttons) return Error{buttons.error()};
  std::string b = buttons->value_or("ok");
  if (b == "ok") {
    m.buttons = MessageButtons::kOk;
  } else if (b == "yesNo") {
    m.buttons = MessageButtons::kYesNo;
  } else if (b == "okCancel") {
    m.buttons = MessageButtons::kOkCancel;
  } else {
    return Error{"unknown dialog buttons " + b};
  }
  return m;
}

// Runs one granted window operation on the window named `label` and replies before returning. The
// last line takes whatever no earlier test matched, so a newly granted window operation needs its
// own branch above it, or it would toggle the window.
void call_window(const PageModuleServices& s, std::string_view op, std::string_view label,
                 const ReplyFn& reply) {
  WindowOps* w = s.host->window(label);
  if (w == nullptr) {
    reply(Reply::failure("window not found: " + std::string(label)));
    return;
  }
  if (op == "minimize") return reply(reply_of(w->minimize()));
  if (op == "maximize") return reply(reply_of(w->maximize()));
  if (op == "unmaximize") return reply(reply_of(w->unmaximize()));
  if (op == "close") return reply(reply_of(w->close()));
  if (op == "start_dragging") return reply(reply_of(w->start_drag()));
  // Both remaining operations need the current state: one reports it, the other picks the opposite
  // action from it.
  Result<bool> maximized = w->is_maximized();
  if (!maximized) return reply(Reply::failure(maximized.error()));
  if (op == "is_maximized") return reply(Reply::success(*maximized ? "true" : "false"));
  // internal_toggle_maximize
  reply(reply_of(*maximized ? w->unmaximize() : w->maximize()));
}

}  // namespace

bool is_granted(std::string_view module, std::string_view operation) {
  // Module and operation must match within the same entry, so a granted operation name under
  // another module is refused.
  for (const Grant& g : kGrants) {
    if (g.module == module && g.operation == operation) return true;
  }
  return false;
}

std::string not_granted_message(std::string_view module, std::string_view operation) {
  return std::string(module) + "." + std::string(operation) + " not allowed";
}

bool is_web_address(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view scheme = url.substr(0, colon);
  if (!text::ascii_iequals(scheme, "http") && !text::ascii_iequals(scheme, "https")) return false;
  std::string_view rest = url.substr(colon + 1);
  return rest.size() > 2 && rest.substr(0, 2) == "//" && rest[2] != '/';
}

void call_page_module(const PageModuleServices& s, std::string_view module, std::string_view op,
                      const json& args, std::string_view window, ReplyFn reply) {
  if (!is_granted(module, op)) {
    reply(Reply::failure(not_granted_message(module, op)));
    return;
  }
  if (module == "window") {
    call_window(s, op, window, reply);
    return;
  }
  if (module == "event") {
    auto event = required_text(args, "event");
    if (!event) return reply(Reply::failure(event.error()));
    auto id = listener_id(args);
    if (!id) return reply(Reply::failure(id.error()));
    // The table grants just `listen` and `unlisten` here, so anything but `listen` means the end
    // of listening. Both arguments are validated before the host's listeners are touched.
    s.set_listener(op == "listen", *event, *id);
    return reply(Reply::success("null"));
  }
  if (module == "dialog") {
    auto request = message_request(args);
    if (!request) return reply(Reply::failure(request.error()));
    // The callback goes into a `std::function`, which must be copyable; sharing the reply lets all
    // copies use the one object. `reply` itself is moved from after this.
    auto shared = std::make_shared<ReplyFn>(std::move(reply));
    s.show_message(std::move(*request),
                   [shared](bool yes) { (*shared)(Reply::success(yes ? "true" : "false")); });
    return;
  }
  if (module == "shell") {
    auto url = required_text(args, "url");
    if (!url) return reply(Reply::failure(url.error()));
    // Tested before the launcher is called, so other schemes, such as `file:`, don't reach it.
    if (!is_web_address(*url)) {
      return reply(Reply::failure("only http and https addresses can be opened: " + *url));
    }
    return reply(reply_of(s.host->launcher().open_url(*url)));
  }
  // updater.check
  auto shared = std::make_shared<ReplyFn>(std::move(reply));
  // The outcome may arrive on another thread, and the page's reply is then called on that thread.
  s.check_update([shared](Result<std::string> outcome) {
    (*shared)(outcome ? Reply::success(std::move(*outcome)) : Reply::failure(outcome.error()));
  });
}

}  // namespace vedided::host
