/*
 * Serves a page's module calls with the test host's own services in place of a desktop's.
 * call_module fills a set of callbacks and leaves decoding and replying to the shared
 * call_page_module; update checks take their answers from a queue filled beforehand.
 */
#include "host/testhost/module_calls.h"

#include <utility>

namespace vedided::testhost {

using nlohmann::json;

void UpdateAnswers::queue(json offer) {
  std::lock_guard<std::mutex> lock(mutex_);
  offers_.push_back(std::move(offer));
}

json UpdateAnswers::next() {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty queue gives JSON null, which the update check passes on as the text "null".
  if (offers_.empty()) return nullptr;
  json offer = std::move(offers_.front());
  offers_.pop_front();
  return offer;
}

void call_module(const ModuleServices& s, std::string_view module, std::string_view op,
                 const json& args, std::string_view window, const std::string& client,
                 const host::ReplyFn& reply) {
  host::PageModuleServices page;
  page.host = s.host;
  // These callbacks hold `s` and `client` by reference, so both must outlive every use of them.
  page.set_listener = [&s, &client](bool listen, const std::string& event, uint64_t id) {
    if (listen) {
      s.events->listen(client, event, id);
    } else {
      s.events->unlisten(client, event, id);
    }
  };
  page.show_message = [&s](host::MessageRequest request, std::function<void(bool)> done) {
    done(s.dialogs->message_box(request.title, request.text, request.kind, request.buttons));
  };
  page.check_update = [&s](std::function<void(Result<std::string>)> done) {
    json offer = s.updates->next();
    // Logged before replying, and also when there is no offer, so each check leaves an entry.
    s.log->add(json{{"module", "updater"}, {"op", "check"}, {"answer", offer}});
    if (offer.is_null()) return done(std::string("null"));
    // An offer of {"version":"2.0"} becomes {"notes":null,"version":"2.0"}; notes that are not a
    // string also stay null.
    json o = {{"version", offer.value("version", "")}, {"notes", nullptr}};
    if (offer.contains("notes") && offer["notes"].is_string()) o["notes"] = offer["notes"];
    done(o.dump(-1, ' ', false, json::error_handler_t::replace));
  };
  host::call_page_module(page, module, op, args, window, reply);
}

}  // namespace vedided::testhost
