/*
 * Keeps, for each page client, its stream, its listeners and a count of the events pushed to it.
 * emit() numbers and pushes under the same mutex that guards the count, so numbers in a stream
 * rise in push order and queued() never runs ahead of the stream. A client's count and listeners
 * outlive its stream, which lets a page reconnect and carry on.
 */
#include "host/testhost/event_hub.h"

#include <nlohmann/json.hpp>

#include "common/text.h"

namespace vedided::testhost {

// The name is escaped as JSON, but the payload is pasted as it is and must already be valid JSON
// on one line. Number 3, name "tick" and payload {} give data:
// {"n":3,"event":"tick","payload":{}}.
std::string event_frame(uint64_t number, std::string_view name, std::string_view payload_json) {
  std::string frame = "data: {\"n\":";
  frame += std::to_string(number);
  frame += ",\"event\":";
  frame += nlohmann::json(std::string(name))
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  frame += ",\"payload\":";
  frame += payload_json;
  frame += "}\n\n";
  return frame;
}

std::string hello_frame(uint64_t number) {
  return "event: hello\ndata: " + std::to_string(number) + "\n\n";
}

Status EventHub::emit(std::string_view name, std::string payload_json) {
  // Compact JSON never holds a raw line break, so one event stays one data line. Bytes that are
  // not UTF-8 (a path's) reach the stream as replacement characters, as on the desktop.
  if (!text::is_valid_utf8(payload_json)) payload_json = text::lossy_utf8(payload_json);
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [id, client] : clients_) {
    // Skipped clients don't have their count raised, so no reply makes a page wait for an event it
    // was never sent.
    if (!client.stream || client.stream->closed()) continue;
    // Pairs sort by name, then id, so (name, 0) finds the first listener of that name whatever its
    // id. A client with several listeners for it still gets one frame.
    auto it = client.listeners.lower_bound(std::make_pair(std::string(name), uint64_t{0}));
    if (it == client.listeners.end() || it->first != name) continue;
    client.stream->push(event_frame(++client.queued, name, payload_json));
  }
  return ok_status();
}

void EventHub::attach(const std::string& client, std::shared_ptr<EventStream> stream) {
  std::lock_guard<std::mutex> lock(mutex_);
  Client& c = clients_[client];
  c.stream = std::move(stream);
  // After five events the hello says 5, so the page stops expecting any that an earlier stream
  // lost, and the next event is 6.
  c.stream->push(hello_frame(c.queued));
}

void EventHub::detach(const std::string& client, const EventStream* stream) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = clients_.find(client);
  // The close of a replaced stream may be reported late; comparing pointers keeps it from
  // detaching the newer one.
  if (it == clients_.end() || it->second.stream.get() != stream) return;
  it->second.stream.reset();
}

void EventHub::listen(const std::string& client, const std::string& event, uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  clients_[client].listeners.emplace(event, id);
}

void EventHub::unlisten(const std::string& client, const std::string& event, uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = clients_.find(client);
  if (it != clients_.end()) it->second.listeners.erase(std::make_pair(event, id));
}

uint64_t EventHub::queued(const std::string& client) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = clients_.find(client);
  return it == clients_.end() ? 0 : it->second.queued;
}

bool valid_client_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char ch : id) {
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
              ch == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace vedided::testhost
