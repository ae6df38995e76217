// The page's link to the host inside the web view: the injected bridge script, the script message
// handler with reply that receives every call, and event delivery to the page. Main thread only,
// except that the reply functions it hands out may be called from any thread (the reply is then
// marshalled to the main thread).
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "host/gtk/main_executor.h"
#include "platform/invocation.h"

namespace vedided::host::gtk {

// One call of the page as the bridge script sent it.
struct BridgeCall {
  std::string module;  // "core" for commands, else the host module
  std::string op;
  std::string cmd;   // the command name, for core.invoke
  std::string args;  // the argument object as JSON text
};

class PageBridge {
 public:
  // `route` gets every call on the main thread, outside WebKit's signal emission, in arrival
  // order; it must reply exactly once through the function it is given.
  using Router = std::function<void(BridgeCall, ReplyFn)>;

  PageBridge(GlibMainExecutor& executor, Router route);
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Adds the bridge script (top frame, document start) and the message handler to `manager`.
  void install(WebKitUserContentManager* manager);
  // The view events are delivered to; null detaches.
  void attach(WebKitWebView* view) { view_ = view; }

  // Calls the page's event delivery with the name and the payload (JSON text) as arguments.
  void deliver_event(const std::string& name, const std::string& payload_json);

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);

  GlibMainExecutor& executor_;
  Router route_;
  WebKitWebView* view_ = nullptr;
  std::string deliver_body_;
};

}  // namespace vedided::host::gtk
