#include "wifi_transfer/shared_manifest.h"

#include <utility>

namespace vedided::wifi {

struct SharedManifest::Flight {
  enum class Stage { kWaiting, kBuilding, kDone };
  Stage stage = Stage::kWaiting;
  Result<Bytes> result = Bytes();
};

SharedManifest::Ticket SharedManifest::ticket() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!next_) next_ = std::make_shared<Flight>();
  return next_;
}

Result<SharedManifest::Bytes> SharedManifest::get(Ticket ticket) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    if (ticket->stage == Flight::Stage::kDone) return ticket->result;
    if (ticket->stage == Flight::Stage::kWaiting && !building_) break;
    done_.wait(lock);
  }
  // This ticket's build begins now: requests arriving from here on join the next one.
  building_ = true;
  ++builds_;
  ticket->stage = Flight::Stage::kBuilding;
  if (next_ == ticket) next_.reset();
  lock.unlock();
  Result<std::string> built = build_();
  Result<Bytes> result = built
                             ? Result<Bytes>(std::make_shared<const std::string>(std::move(*built)))
                             : Result<Bytes>(std::move(built).take_error());
  lock.lock();
  ticket->result = result;
  ticket->stage = Flight::Stage::kDone;
  building_ = false;
  done_.notify_all();
  return result;
}

std::uint64_t SharedManifest::builds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return builds_;
}

}  // namespace vedided::wifi
