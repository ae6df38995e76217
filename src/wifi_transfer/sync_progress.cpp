/*
 * Reads and replaces the progress record inside the slot's callback, so the runtime cannot be
 * swapped out between the null check and the use of its record.
 */
#include "wifi_transfer/sync_progress.h"

#include <memory>

namespace vedided::wifi {
namespace {

constexpr const char* kProgressPoisoned = "sync progress poisoned";

}  // namespace

Result<WifiSyncProgress> get_sync_progress(RuntimeSlot& slot) {
  // Two layers: the outer Result fails when the slot could not run the callback, the inner one
  // carries what the callback found, so the outer is checked before the inner is unwrapped.
  Result<Result<WifiSyncProgress>> read =
      slot.with([](std::shared_ptr<WifiRuntime>& current) -> Result<WifiSyncProgress> {
        if (!current) return WifiSyncProgress{};
        Result<WifiSyncProgress> copy = current->progress->get();
        if (!copy) return Error{kProgressPoisoned};
        return copy;
      });
  if (!read) return Error{kRuntimePoisoned};
  return std::move(*read);
}

Status set_sync_progress(RuntimeSlot& slot, const WifiSyncProgress& progress) {
  Result<Status> written = slot.with([&](std::shared_ptr<WifiRuntime>& current) -> Status {
    if (!current) return Error{"wifi runtime not started"};
    if (!current->progress->set(progress)) return Error{kProgressPoisoned};
    return ok_status();
  });
  if (!written) return Error{kRuntimePoisoned};
  return std::move(*written);
}

}  // namespace vedided::wifi
