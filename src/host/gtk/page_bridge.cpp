/*
 * Carries calls from the page's script to a router and brings replies and events back. A message
 * arrives in on_message, which wraps WebKit's reply object in a shared PendingReply, checks the
 * fields and posts the routing to the executor. The router's answer returns through the reply
 * function, which changes to the main thread when needed. Events go the other way, as a script
 * function call in the attached view. Signal handlers and posted tasks hold the bridge's plain
 * address, so it has to stay alive while either can still run.
 */
#include "host/gtk/page_bridge.h"

#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "common/text.h"
#include "host/gtk/app_config.h"
#include "host/gtk/bridge_script.h"

namespace vedided::host::gtk {
namespace {

void free_string(gpointer data) { delete static_cast<std::string*>(data); }

// Answers a message with the envelope {ok, body}. Main thread only.
void send_envelope(WebKitScriptMessageReply* reply, JSCContext* context, Reply answer) {
  // The body travels as a string value that the page parses; it is never script text. Valid
  // UTF-8 (every reply the core makes) is handed over in its own buffer, not copied.
  auto* body = new std::string(text::is_valid_utf8(answer.body) ? std::move(answer.body)
                                                                : text::lossy_utf8(answer.body));
  // The GBytes takes over the heap string, and free_string deletes it with the last reference, so
  // `body` must not be used once `bytes` is released below.
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), free_string, body);
  JSCValue* text = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  JSCValue* ok = jsc_value_new_boolean(context, answer.ok);
  JSCValue* envelope = jsc_value_new_object(context, nullptr, nullptr);
  jsc_value_object_set_property(envelope, "ok", ok);
  jsc_value_object_set_property(envelope, "body", text);
  webkit_script_message_reply_return_value(reply, envelope);
  g_object_unref(envelope);
  g_object_unref(ok);
  g_object_unref(text);
}

// One message's reply: sent at most once, on the main thread. Dropped unanswered, it answers
// with a failure, so the page's promise always settles; its references are released on the main
// thread whichever thread drops it.
class PendingReply {
 public:
  // Takes its own references on both objects, because the answer may come long after the signal
  // handler that lent them has returned.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : refs_{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context)), false},
        main_thread_(std::this_thread::get_id()) {}

  ~PendingReply() {
    if (on_main_thread()) {
      // The heap copy lets both paths share finish(), which frees it. The copied `sent` flag tells
      // finish() whether the page is still owed an answer.
      finish(new Refs(refs_));
      return;
    }
    // WebKit objects may only be touched on the main thread, so the references travel there in an
    // idle callback. The callback uses the copy alone, since this object is gone by the time it
    // runs.
    g_idle_add(
        [](gpointer data) {
          finish(static_cast<Refs*>(data));
          return G_SOURCE_REMOVE;
        },
        new Refs(refs_));
  }

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  // Main thread only; later answers are ignored.
  void send(Reply answer) {
    if (refs_.sent) return;
    refs_.sent = true;
    send_envelope(refs_.reply, refs_.context, std::move(answer));
  }

 private:
  // The pointers are owned references, but copying the struct adds none. Exactly one copy may
  // therefore reach finish(), or they would be released twice.
  struct Refs {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    bool sent;
  };
  static void finish(Refs* refs) {
    if (!refs->sent) {
      send_envelope(refs->reply, refs->context,
                    Reply::failure("the host ended the call without a reply"));
    }
    webkit_script_message_reply_unref(refs->reply);
    g_object_unref(refs->context);
    delete refs;
  }

  Refs refs_;
  std::thread::id main_thread_;
};

// Gives nullopt for a missing property and for one that is not a string: the number 5 counts as
// absent and is not turned into "5".
std::optional<std::string> string_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::optional<std::string> out;
  if (value != nullptr && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    out = text != nullptr ? text : "";
    g_free(text);
  }
  if (value != nullptr) g_object_unref(value);
  return out;
}

}  // namespace

// The delivery script is built once, with `name` and `payload` as parameters. deliver_event
// supplies their values per event, so event data never becomes script source.
PageBridge::PageBridge(GlibMainExecutor& executor, Router route)
    : executor_(executor),
      route_(std::move(route)),
      deliver_body_(std::string(kDeliverFunction) + "(name, payload);") {}

void PageBridge::install(WebKitUserContentManager* manager) {
  const char* const allow[] = {"app://localhost/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  // The handler name is the signal's detail, so on_message sees messages for this handler only.
  // Connecting before registering means no message can arrive while nobody listens.
  std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandlerName;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, kBridgeHandlerName, nullptr);
}

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* message,
                                WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<PageBridge*>(data);
  // Each copy of the reply function shares this object. When the last copy goes without an answer,
  // the destructor sends the failure.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  GlibMainExecutor* executor = &self->executor_;
  ReplyFn reply_fn = [pending, executor](Reply r) mutable {
    if (pending->on_main_thread()) {
      pending->send(std::move(r));
      return;
    }
    // A closed executor discards the task; if that held the last reference, the PendingReply
    // destructor answers instead.
    executor->post([pending, r = std::move(r)]() mutable { pending->send(std::move(r)); });
  };

  BridgeCall call;
  std::optional<std::string> module, op, args;
  if (jsc_value_is_object(message)) {
    module = string_property(message, "module");
    op = string_property(message, "op");
    args = string_property(message, "args");
  }
  // Only absent or non-string fields are refused here. An empty `op` or `args` passes, so the
  // router has to judge the contents.
  if (!module || !op || !args) {
    reply_fn(Reply::failure("malformed bridge message"));
    return TRUE;
  }
  call.module = std::move(*module);
  call.op = std::move(*op);
  call.args = std::move(*args);
  // Other modules leave `cmd` empty. A core message without it also gets an empty string and is
  // still routed.
  if (call.module == "core") call.cmd = string_property(message, "cmd").value_or("");
  // Handled from the main loop, not inside WebKit's signal: a command may open a modal dialog.
  self->executor_.post([self, call = std::move(call), reply_fn = std::move(reply_fn)]() mutable {
    self->route_(std::move(call), std::move(reply_fn));
  });
  // TRUE tells WebKit the message is taken; the answer may follow later through the kept
  // reference.
  return TRUE;
}

void PageBridge::deliver_event(const std::string& name, const std::string& payload_json) {
  // Without a view the event is dropped, not kept for a later attach().
  if (view_ == nullptr) return;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  // A GVariant string must be valid UTF-8, hence the lossy conversion of both values.
  g_variant_builder_add(&args, "{sv}", "name",
                        g_variant_new_string(text::lossy_utf8(name).c_str()));
  g_variant_builder_add(&args, "{sv}", "payload",
                        g_variant_new_string(text::lossy_utf8(payload_json).c_str()));
  // The length -1 marks a null-terminated body. With no callback given, an error in the page's
  // function is not reported here.
  webkit_web_view_call_async_javascript_function(view_, deliver_body_.c_str(), -1,
                                                 g_variant_builder_end(&args), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

}  // namespace vedided::host::gtk
