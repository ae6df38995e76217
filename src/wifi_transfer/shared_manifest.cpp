#include "wifi_transfer/shared_manifest.h"

#include <utility>

namespace vedided::wifi {

struct SharedManifest::Flight {
  enum class Stage { kWaiting, kBuilding, kDone };
  Stage stage = Stage::kWaiting;
  Result<Listing> result = Listing();
};

SharedManifest::Ticket SharedManifest::ticket() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!next_) next_ = std::make_shared<Flight>();
  return next_;
}

Result<SharedManifest::Listing> SharedManifest::get(Ticket ticket) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    if (ticket->stage == Flight::Stage::kDone) return ticket->result;
    if (ticket->stage == Flight::Stage::kWaiting && !building_) break;
    done_.wait(lock);
  }
  // This ticket's build begins now: requests arriving from here on join the next one.
  building_ = true;
  ticket->stage = Flight::Stage::kBuilding;
  if (next_ == ticket) next_.reset();
  Bytes held = held_.lock();
  lock.unlock();
  const std::uint64_t generated_at = clock_();
  Result<std::string> built = build_();
  Result<Listing> result = Listing();
  if (!built) {
    result = std::move(built).take_error();
  } else if (held && *held == *built) {
    result = Listing{std::move(held), generated_at};  // the library is unchanged: one copy for all
  } else {
    result = Listing{std::make_shared<const std::string>(std::move(*built)), generated_at};
  }
  built = Result<std::string>(std::string());  // a text not handed out goes now
  held.reset();
  lock.lock();
  if (result) held_ = result->bytes;
  ticket->result = result;
  ticket->stage = Flight::Stage::kDone;
  building_ = false;
  done_.notify_all();
  return result;
}

}  // namespace vedided::wifi
