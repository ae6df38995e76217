// The script injected into the page at document start. It defines the one global object the page
// looks for, `window.__VEDIDED__` (core.invoke, event, window, dialog, shell, updater), over the
// script message handler `kBridgeHandlerName`, and the function through which the host hands
// events to the page's current listeners.
//
// Wire form (all data, never script text):
//   page -> host  postMessage({module, op, args}) with `args` a JSON text; core.invoke sends
//                 module "core", op "invoke", `cmd` and `args` (the argument object as JSON text).
//   host -> page  the message's reply {ok: boolean, body: string}: ok with `body` the result as
//                 JSON text (parsed by the page), or not ok with `body` the error text the call
//                 rejects with, unchanged.
//   events        kDeliverFunction(name, payloadJsonText), called by the host with both values
//                 passed as arguments.
#pragma once

namespace vedided::host::gtk {

inline constexpr const char* kBridgeHandlerName = "vedided";
inline constexpr const char* kDeliverFunction = "__VEDIDED_DELIVER__";

const char* bridge_script();

}  // namespace vedided::host::gtk
