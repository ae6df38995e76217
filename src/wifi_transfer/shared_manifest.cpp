#include "wifi_transfer/shared_manifest.h"

#include <utility>

namespace vedided::wifi {
namespace {

constexpr std::string_view kTimeKey = "\"generatedAt\":";

// The text with the digits after its first time key taken out: the part before them and after.
std::pair<std::string_view, std::string_view> around_time(std::string_view text) {
  const size_t key = text.find(kTimeKey);
  if (key == std::string_view::npos) return {text, {}};
  size_t end = key + kTimeKey.size();
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return {text.substr(0, key + kTimeKey.size()), text.substr(end)};
}

}  // namespace

struct SharedManifest::Flight {
  enum class Stage { kWaiting, kBuilding, kDone };
  Stage stage = Stage::kWaiting;
  Result<Bytes> result = Bytes();
};

bool SharedManifest::same_listing(std::string_view a, std::string_view b) {
  return around_time(a) == around_time(b);
}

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
  ticket->stage = Flight::Stage::kBuilding;
  if (next_ == ticket) next_.reset();
  Bytes held = held_.lock();
  lock.unlock();
  Result<std::string> built = build_();
  Result<Bytes> result = Bytes();
  if (!built) {
    result = std::move(built).take_error();
  } else if (held && same_listing(*held, *built)) {
    result = std::move(held);  // the library is as those bytes list it: one copy for all
  } else {
    result = std::make_shared<const std::string>(std::move(*built));
  }
  built = Result<std::string>(std::string());  // a text not handed out goes now
  held.reset();
  lock.lock();
  if (result) held_ = *result;
  ticket->result = result;
  ticket->stage = Flight::Stage::kDone;
  building_ = false;
  done_.notify_all();
  return result;
}

}  // namespace vedided::wifi
