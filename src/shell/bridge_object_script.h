// The page's global bridge object, built from one host's transport: `invoke` (commands), `listen`
// (events) and `call` (host modules), and the event listeners behind `listen`. Both hosts give
// the page exactly this shape; only their transports differ.
#pragma once

#include <string_view>

namespace vedided::host {

// JavaScript source of `function vedidedBridge(invoke, listen, call)`, returning the frozen object
// the page finds as window.__VEDIDED__, and of `function vedidedListeners(subscribe, unsubscribe)`,
// returning {listen, deliver}: listen registers a handler and asks the host through `subscribe`;
// deliver hands an event to the handlers registered for its name when it arrived.
inline constexpr std::string_view kBridgeObjectScript = R"JS(
function vedidedBridge(invoke, listen, call) {
  function freeze(o) {
    return Object.freeze(o);
  }
  return freeze({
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
}

function vedidedListeners(subscribe, unsubscribe) {
  var listeners = new Map();
  var nextId = 1;
  function listen(event, handler) {
    if (typeof event !== "string" || typeof handler !== "function") {
      return Promise.reject("listen needs an event name and a handler function");
    }
    var id = nextId++;
    var entry = { event: event, handler: handler };
    listeners.set(id, entry);
    return subscribe(event, id).then(
      function () {
        return function unlisten() {
          if (listeners.get(id) !== entry) return Promise.resolve();
          listeners.delete(id);
          return unsubscribe(event, id);
        };
      },
      function (e) {
        listeners.delete(id);
        throw e;
      });
  }
  function deliver(name, payload) {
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
  return { listen: listen, deliver: deliver };
}
)JS";

}  // namespace vedided::host
