// The large part of the manifest (its listing) for the library as it stands, shared by the
// requests that ask for it, each reply keeping the time of its own request. A request takes a
// ticket when it arrives; the listing it then gets comes from a build that began after it arrived,
// with the time taken just before that build began, so a manifest is never older than the
// library was at the request. At most one build runs at a time: requests that arrive while one
// runs share the next, which begins when it ends. A build whose listing equals the bytes still
// held by a reply hands out those bytes again instead of its own, so peers asking in turn hold one
// copy while the library is unchanged. Nothing is kept here otherwise: the bytes go when the last
// reply holding them is done. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/clock.h"
#include "common/result.h"

namespace vedided::wifi {

class SharedManifest {
 public:
  using Bytes = std::shared_ptr<const std::string>;
  // Builds the listing's text, or fails with the listing's error (shared like the bytes).
  using Build = std::function<Result<std::string>()>;
  // Milliseconds since the Unix epoch.
  using Clock = std::function<std::uint64_t()>;

  // What a request gets: the listing's bytes and the time taken before they were listed.
  struct Listing {
    Bytes bytes;
    std::uint64_t generated_at = 0;
  };

  struct Flight;
  using Ticket = std::shared_ptr<Flight>;

  explicit SharedManifest(Build build, Clock clock = now_millis)
      : build_(std::move(build)), clock_(std::move(clock)) {}

  // On the request's arrival; any thread, never blocks on a build.
  Ticket ticket();
  // The listing of the ticket's build, building it when no other build runs; blocks while
  // another build runs or the ticket's own is under way. Lets go of the ticket.
  Result<Listing> get(Ticket ticket);

 private:
  Build build_;
  Clock clock_;
  std::mutex mutex_;
  std::condition_variable done_;
  Ticket next_;  // the build that arriving requests join, not begun yet
  bool building_ = false;
  std::weak_ptr<const std::string> held_;  // the last bytes handed out, while a reply holds them
};

}  // namespace vedided::wifi
