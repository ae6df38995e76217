// The sync progress the page keeps in the running service: read back after a reload, replaced
// after every step of a push or pull. Takes the slot lock, then the record's progress lock.
#pragma once

#include "common/result.h"
#include "wifi_transfer/runtime.h"

namespace vedided::wifi {

// The stored record, or the initial one while no service runs. Errors: kRuntimePoisoned,
// "sync progress poisoned".
Result<WifiSyncProgress> get_sync_progress(RuntimeSlot& slot);

// Replaces the stored record. Errors: "wifi runtime not started", kRuntimePoisoned,
// "sync progress poisoned".
Status set_sync_progress(RuntimeSlot& slot, const WifiSyncProgress& progress);

}  // namespace vedided::wifi
