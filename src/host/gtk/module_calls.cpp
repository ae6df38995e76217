/*
 * Hands each page call to the shared module answers with a bundle of the desktop host's services,
 * and keeps the table of event listeners those calls change.
 */
#include "host/gtk/module_calls.h"

#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

namespace vedided::host::gtk {

using nlohmann::json;

void EventListeners::remove(const std::string& event, uint64_t id) {
  auto it = by_event_.find(event);
  if (it == by_event_.end()) return;
  it->second.erase(id);
  // Dropping the emptied set lets has() answer by key alone: once ids 1 and 2 of an event are both
  // removed, its key is gone and has() gives false.
  if (it->second.empty()) by_event_.erase(it);
}

bool EventListeners::has(std::string_view event) const {
  return by_event_.find(event) != by_event_.end();
}

void call_module(const ModuleServices& s, std::string_view module, std::string_view op,
                 const json& args, std::string_view window, host::ReplyFn reply) {
  host::PageModuleServices page;
  page.host = s.host;
  page.set_listener = [listeners = s.listeners](bool listen, const std::string& event,
                                                uint64_t id) {
    if (listen) {
      listeners->add(event, id);
    } else {
      listeners->remove(event, id);
    }
  };
  page.show_message = s.show_message;
  page.check_update = s.check_update;
  host::call_page_module(page, module, op, args, window, std::move(reply));
}

}  // namespace vedided::host::gtk
