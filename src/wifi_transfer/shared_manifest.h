// One manifest's bytes for the library as it stands, shared by the requests that ask for it. A
// request takes a ticket when it arrives; the bytes it then gets come from a build that began
// after it arrived, so a manifest is never older than the library was at the request. At most one
// build runs at a time: requests that arrive while one runs share the next, which begins when it
// ends. A build that lists the same library as the bytes still held by a reply (the text equal but
// for the value of "generatedAt") hands out those bytes again instead of its own, so peers asking
// in turn hold one copy while the library is unchanged. Nothing is kept here otherwise: the bytes
// go when the last reply holding them is done. Thread-safe.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vedided::wifi {

class SharedManifest {
 public:
  using Bytes = std::shared_ptr<const std::string>;
  // Builds the manifest's text, or fails with the listing's error (shared like the bytes).
  using Build = std::function<Result<std::string>()>;

  struct Flight;
  using Ticket = std::shared_ptr<Flight>;

  explicit SharedManifest(Build build) : build_(std::move(build)) {}

  // On the request's arrival; any thread, never blocks on a build.
  Ticket ticket();
  // The bytes of the ticket's build, building them when no other build runs; blocks while
  // another build runs or the ticket's own is under way. Lets go of the ticket.
  Result<Bytes> get(Ticket ticket);

  // Whether two manifest texts list the same: equal once the number after their first
  // "generatedAt" key is set aside (texts without that key: equal as they stand).
  static bool same_listing(std::string_view a, std::string_view b);

 private:
  Build build_;
  std::mutex mutex_;
  std::condition_variable done_;
  Ticket next_;  // the build that arriving requests join, not begun yet
  bool building_ = false;
  std::weak_ptr<const std::string> held_;  // the last bytes handed out, while a reply holds them
};

}  // namespace vedided::wifi
