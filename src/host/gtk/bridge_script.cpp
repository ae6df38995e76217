/*
 * Builds the script that gives a web page its bridge to the host. Each page call becomes one
 * posted message, and settle turns the reply into a parsed result or a thrown error text. Host
 * events come in through deliver, which parses the payload and passes it to the page's listeners.
 * The script defines nothing when the bridge already exists in the window or the message handler
 * is absent.
 */
#include "host/gtk/bridge_script.h"

#include <string>

#include "shell/bridge_object_script.h"

namespace vedided::host::gtk {

// Kept in step with kBridgeHandlerName and kDeliverFunction.
const char* bridge_script() {
  // Built on the first call and kept for the life of the process. vedidedListeners is called above
  // the spliced-in text, so a definition supplied by that text has to be a hoisted function
  // declaration, not a function assigned to a variable.
  static const std::string script = R"JS((function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__VEDIDED__")) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.vedided;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);

  function failureText(e) {
    if (typeof e === "string") return e;
    if (e && typeof e.message === "string") return e.message;
    return String(e);
  }
  function settle(reply) {
    if (reply && reply.ok === true) return JSON.parse(reply.body);
    throw reply && typeof reply.body === "string" ? reply.body : "the host gave no reply";
  }
  function send(message) {
    try {
      return Promise.resolve(post(message)).then(settle, function (e) {
        throw failureText(e);
      });
    } catch (e) {
      return Promise.reject(failureText(e));
    }
  }
  function call(module, op, args) {
    return send({ module: module, op: op, args: JSON.stringify(args === undefined ? {} : args) });
  }

  function invoke(cmd, args) {
    var text;
    try {
      text = JSON.stringify(args === undefined ? {} : args);
    } catch (e) {
      return Promise.reject(failureText(e));
    }
    if (typeof text !== "string") text = "null";
    return send({ module: "core", op: "invoke", cmd: String(cmd), args: text });
  }

  var events = vedidedListeners(
    function (event, id) { return call("event", "listen", { event: event, id: id }); },
    function (event, id) { return call("event", "unlisten", { event: event, id: id }); });
  function deliver(name, payloadText) {
    var payload;
    try {
      payload = JSON.parse(payloadText);
    } catch (e) {
      console.error("[Vedided] undecodable event payload for " + name);
      return;
    }
    events.deliver(name, payload);
  }

)JS" + std::string(host::kBridgeObjectScript) +
                                    R"JS(
  var bridge = vedidedBridge(invoke, events.listen, call);
  Object.defineProperty(window, "__VEDIDED__", { value: bridge });
  Object.defineProperty(window, "__VEDIDED_DELIVER__", { value: deliver });
})();
)JS";
  // The pointer refers to the static string, so callers may keep it and must not free it.
  return script.c_str();
}

}  // namespace vedided::host::gtk
