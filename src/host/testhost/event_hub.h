// The test host's EventSink: delivers emitted events to the pages' event streams. Each page
// client (one per loaded page) owns one stream and the listeners it registered; an event goes to
// every client that listens to its name, in emit order. Every client's events are numbered, and
// a command reply carries the number of events queued to its client before it, so the page
// settles the call only after those events were handled, as the desktop host's single loop
// orders them. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"
#include "host/testhost/bridge_server.h"
#include "platform/host.h"

namespace vedided::testhost {

// One event as it travels in the stream: "data: {"n":N,"event":name,"payload":...}\n\n".
std::string event_frame(uint64_t number, std::string_view name, std::string_view payload_json);
// The first frame of a stream: "event: hello\ndata: N\n\n" with N the events counted so far.
std::string hello_frame(uint64_t number);

class EventHub final : public host::EventSink {
 public:
  Status emit(std::string_view name, std::string payload_json) override;

  // Attaches `stream` as the stream of `client` (replacing an earlier one) and sends its hello.
  void attach(const std::string& client, std::shared_ptr<EventStream> stream);
  // Detaches `stream` if it is still the client's.
  void detach(const std::string& client, const EventStream* stream);

  void listen(const std::string& client, const std::string& event, uint64_t id);
  void unlisten(const std::string& client, const std::string& event, uint64_t id);

  // The number of events queued to the client so far (0 for an unknown client).
  uint64_t queued(const std::string& client) const;

 private:
  struct Client {
    std::shared_ptr<EventStream> stream;
    std::set<std::pair<std::string, uint64_t>, std::less<>> listeners;
    uint64_t queued = 0;
  };

  mutable std::mutex mutex_;
  std::map<std::string, Client, std::less<>> clients_;
};

// True for a client id the pages make: 1 to 64 ASCII letters, digits and '-'.
bool valid_client_id(std::string_view id);

}  // namespace vedided::testhost
