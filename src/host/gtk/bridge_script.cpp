#include "host/gtk/bridge_script.h"

namespace vedided::host::gtk {

// Kept in step with kBridgeHandlerName and kDeliverFunction.
const char* bridge_script() {
  return R"JS((function () {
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

  var listeners = new Map();
  var nextId = 1;
  function listen(event, handler) {
    if (typeof event !== "string" || typeof handler !== "function") {
      return Promise.reject("listen needs an event name and a handler function");
    }
    var id = nextId++;
    var entry = { event: event, handler: handler };
    listeners.set(id, entry);
    return call("event", "listen", { event: event, id: id }).then(
      function () {
        return function unlisten() {
          if (listeners.get(id) !== entry) return Promise.resolve();
          listeners.delete(id);
          return call("event", "unlisten", { event: event, id: id });
        };
      },
      function (e) {
        listeners.delete(id);
        throw e;
      });
  }
  function deliver(name, payloadText) {
    var payload;
    try {
      payload = JSON.parse(payloadText);
    } catch (e) {
      console.error("[Vedided] undecodable event payload for " + name);
      return;
    }
    var current = [];
    listeners.forEach(function (entry, id) {
      if (entry.event === name) current.push([id, entry]);
    });
    current.forEach(function (pair) {
      if (listeners.get(pair[0]) !== pair[1]) return;  // ended by an earlier handler
      try {
        pair[1].handler({ event: name, payload: payload });
      } catch (e) {
        console.error(e);
      }
    });
  }

  function freeze(o) {
    return Object.freeze(o);
  }
  var bridge = freeze({
    core: freeze({ invoke: invoke }),
    event: freeze({ listen: listen }),
    window: freeze({
      minimize: function () { return call("window", "minimize"); },
      maximize: function () { return call("window", "maximize"); },
      unmaximize: function () { return call("window", "unmaximize"); },
      isMaximized: function () { return call("window", "is_maximized"); },
      close: function () { return call("window", "close"); },
      startDragging: function () { return call("window", "start_dragging"); },
      toggleMaximize: function () { return call("window", "internal_toggle_maximize"); }
    }),
    dialog: freeze({
      message: function (text, options) {
        var o = options || {};
        return call("dialog", "message", {
          text: String(text), title: o.title, kind: o.kind, buttons: o.buttons || "ok"
        });
      }
    }),
    shell: freeze({ open: function (url) { return call("shell", "open", { url: String(url) }); } }),
    updater: freeze({ check: function () { return call("updater", "check"); } })
  });
  Object.defineProperty(window, "__VEDIDED__", { value: bridge });
  Object.defineProperty(window, "__VEDIDED_DELIVER__", { value: deliver });
})();
)JS";
}

}  // namespace vedided::host::gtk
