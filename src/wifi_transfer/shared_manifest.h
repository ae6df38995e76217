// One manifest's bytes for the library as it stands, built once for the requests that ask for it
// together and shared by them. A request takes a ticket when it arrives; the bytes it then gets
// come from a build that began after it arrived, so a manifest is never older than the library
// was at the request. At most one build runs at a time: requests that arrive while one runs
// share the next, which begins when it ends. Nothing is kept here once built: the bytes go when
// the last reply holding them is done. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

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

  // How many builds have begun (for tests and logs).
  std::uint64_t builds() const;

 private:
  Build build_;
  mutable std::mutex mutex_;
  std::condition_variable done_;
  Ticket next_;  // the build that arriving requests join, not begun yet
  bool building_ = false;
  std::uint64_t builds_ = 0;
};

}  // namespace vedided::wifi
