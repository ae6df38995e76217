// The page as the test host serves it: the embedded index.html with the bridge script placed
// ahead of the page's own scripts. The script defines `window.__VEDIDED__` (core.invoke, event,
// window, dialog, shell, updater) over the loopback bridge:
//
//   POST kInvokePath  {cmd, args}          a command call
//   POST kModulePath  {module, op, args}   a host module call (window, event, dialog, shell,
//                                          updater), the same operations the desktop bridge sends
//   GET  kEventsPath?token=T&client=C      the page's event stream (server-sent events)
//
// Both POSTs carry the run's token (header kTokenHeader) and the page's client id (header
// kClientHeader) and are answered with {"ok":true,"data":<result>,"events":N} or
// {"ok":false,"error":"<text>","events":N}; the script resolves with the data, or rejects with
// the error text unchanged, once the first N events of its stream have been handled.
#pragma once

#include <string>
#include <string_view>

namespace vedided::testhost {

inline constexpr const char* kInvokePath = "/bridge/invoke";
inline constexpr const char* kModulePath = "/bridge/module";
inline constexpr const char* kEventsPath = "/bridge/events";
inline constexpr const char* kTokenHeader = "X-Vedided-Token";
inline constexpr const char* kClientHeader = "X-Vedided-Client";

// The bridge script for a run with this token (hex digits).
std::string bridge_script(std::string_view token);

// `page` with `<script>` + the bridge script + `</script>` right after its <head> tag (at its
// very start when it has none).
std::string inject_bridge(std::string_view page, std::string_view token);

}  // namespace vedided::testhost
