#include "host/testhost/module_calls.h"

#include <utility>

namespace vedided::testhost {
namespace {

using nlohmann::json;

struct Grant {
  std::string_view module;
  std::string_view operation;
};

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

host::Reply reply_of(const Status& s) {
  return s ? host::Reply::success("null") : host::Reply::failure(s.error());
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The text member `key`, nothing when absent or null, an error for any other type.
Result<std::optional<std::string>> optional_text(const json& args, const char* key) {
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
  return std::move(**value);
}

Result<uint64_t> listener_id(const json& args) {
  if (!args.is_object()) return Error{"missing `id`"};
  auto it = args.find("id");
  if (it == args.end() || !it->is_number_unsigned()) return Error{"`id` must be a listener number"};
  return it->get<uint64_t>();
}

struct MessageRequest {
  std::string text;
  std::string title;
  host::MessageKind kind = host::MessageKind::kInfo;
  MessageButtons buttons = MessageButtons::kOk;
};

Result<MessageRequest> message_request(const json& args) {
  MessageRequest m;
  auto text = required_text(args, "text");
  if (!text) return Error{text.error()};
  m.text = std::move(*text);
  auto title = optional_text(args, "title");
  if (!title) return Error{title.error()};
  m.title = title->value_or(kProductName);
  auto kind = optional_text(args, "kind");
  if (!kind) return Error{kind.error()};
  std::string k = kind->value_or("info");
  if (k == "info") {
    m.kind = host::MessageKind::kInfo;
  } else if (k == "warning") {
    m.kind = host::MessageKind::kWarning;
  } else if (k == "error") {
    m.kind = host::MessageKind::kError;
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

void call_window(const ModuleServices& s, std::string_view op, std::string_view label,
                 const host::ReplyFn& reply) {
  host::WindowOps* w = s.host->window(label);
  if (w == nullptr) return reply(host::Reply::failure("window not found: " + std::string(label)));
  if (op == "minimize") return reply(reply_of(w->minimize()));
  if (op == "maximize") return reply(reply_of(w->maximize()));
  if (op == "unmaximize") return reply(reply_of(w->unmaximize()));
  if (op == "close") return reply(reply_of(w->close()));
  if (op == "start_dragging") return reply(reply_of(w->start_drag()));
  Result<bool> maximized = w->is_maximized();
  if (!maximized) return reply(host::Reply::failure(maximized.error()));
  if (op == "is_maximized") return reply(host::Reply::success(*maximized ? "true" : "false"));
  // internal_toggle_maximize
  reply(reply_of(*maximized ? w->unmaximize() : w->maximize()));
}

}  // namespace

void UpdateAnswers::queue(json offer) {
  std::lock_guard<std::mutex> lock(mutex_);
  offers_.push_back(std::move(offer));
}

json UpdateAnswers::next() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (offers_.empty()) return nullptr;
  json offer = std::move(offers_.front());
  offers_.pop_front();
  return offer;
}

bool is_granted(std::string_view module, std::string_view operation) {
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
  if (!ascii_iequals(scheme, "http") && !ascii_iequals(scheme, "https")) return false;
  std::string_view rest = url.substr(colon + 1);
  return rest.size() > 2 && rest.substr(0, 2) == "//" && rest[2] != '/';
}

void call_module(const ModuleServices& s, std::string_view module, std::string_view op,
                 const json& args, std::string_view window, const std::string& client,
                 const host::ReplyFn& reply) {
  if (!is_granted(module, op)) return reply(host::Reply::failure(not_granted_message(module, op)));
  if (module == "window") return call_window(s, op, window, reply);
  if (module == "event") {
    auto event = required_text(args, "event");
    if (!event) return reply(host::Reply::failure(event.error()));
    auto id = listener_id(args);
    if (!id) return reply(host::Reply::failure(id.error()));
    if (op == "listen") {
      s.events->listen(client, *event, *id);
    } else {
      s.events->unlisten(client, *event, *id);
    }
    return reply(host::Reply::success("null"));
  }
  if (module == "dialog") {
    auto request = message_request(args);
    if (!request) return reply(host::Reply::failure(request.error()));
    bool yes =
        s.dialogs->message_box(request->title, request->text, request->kind, request->buttons);
    return reply(host::Reply::success(yes ? "true" : "false"));
  }
  if (module == "shell") {
    auto url = required_text(args, "url");
    if (!url) return reply(host::Reply::failure(url.error()));
    if (!is_web_address(*url)) {
      return reply(host::Reply::failure("only http and https addresses can be opened: " + *url));
    }
    return reply(reply_of(s.host->launcher().open_url(*url)));
  }
  // updater.check
  json offer = s.updates->next();
  s.log->add(json{{"module", "updater"}, {"op", "check"}, {"answer", offer}});
  if (offer.is_null()) return reply(host::Reply::success("null"));
  json o = {{"version", offer.value("version", "")}, {"notes", nullptr}};
  if (offer.contains("notes") && offer["notes"].is_string()) o["notes"] = offer["notes"];
  reply(host::Reply::success(o.dump(-1, ' ', false, json::error_handler_t::replace)));
}

}  // namespace vedided::testhost
