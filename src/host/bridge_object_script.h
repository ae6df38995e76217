// The page's global bridge object, built from one host's transport: `invoke` (commands), `listen`
// (events) and `call` (host modules). Both hosts give the page exactly this shape.
#pragma once

#include <string_view>

namespace vedided::host {

// JavaScript source of `function vedidedBridge(invoke, listen, call)`, returning the frozen object
// the page finds as window.__VEDIDED__.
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
)JS";

}  // namespace vedided::host
