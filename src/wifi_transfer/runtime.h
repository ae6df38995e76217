// The Wi-Fi sync service's record of one start (WifiRuntime), the process-wide slot holding the
// current one, the desktop's lasting device id and its own WifiDeviceInfo. The slot's lock is
// held only to replace, take out or read the record; the service tasks reach the record through
// their own reference and never take it. Any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

#include "common/fs_env.h"
#include "common/locked.h"
#include "common/result.h"
#include "wifi_transfer/records.h"
#include "wifi_transfer/run_flag.h"

namespace vedided::wifi {

inline constexpr std::uint16_t kTransferPort = 7879;
inline constexpr const char* kDeviceIdFile = "wifi_device_id.txt";
// The largest device id file that is read: the program writes 32 characters, so a larger file is
// damaged or another program's.
inline constexpr std::size_t kMaxDeviceIdFileBytes = std::size_t{64} << 10;
inline constexpr const char* kRuntimePoisoned = "wifi runtime poisoned";

using PeerCache = std::unordered_map<std::string, WifiDeviceInfo>;

// One start of the service; created whole and never changed, only what it points to changes.
struct WifiRuntime {
  WifiDeviceInfo device;                     // the desktop's own record
  std::filesystem::path root;                // canonical library root
  std::shared_ptr<Locked<PeerCache>> peers;  // written by the discovery listener
  std::shared_ptr<RunFlag> running;          // cleared by the next start or a stop
  std::shared_ptr<Locked<WifiSyncProgress>> progress;
  fs::FsEnv* env = nullptr;  // the file system the service serves and writes (its owner's)

  bool is_running() const { return running->is_running(); }
};

using RuntimeSlot = Locked<std::shared_ptr<WifiRuntime>>;

// The process-wide slot (empty at start).
RuntimeSlot& wifi_runtime_slot();

// The computer's host name up to its first '.', ill-formed UTF-8 replaced by U+FFFD; "Vedided"
// when it cannot be read. Never fails.
std::string local_device_name();

// The address of the interface the system would use for outgoing traffic (a UDP connect, no
// packet sent), or "0.0.0.0". Never fails.
std::string probe_local_address();

// The id kept in `data_dir`/wifi_device_id.txt (trimmed text as it stands), or a new one (MD5 of
// "{name}|windows|{ms}|{pid}") written there without a line end (through `env`); a failed write
// is ignored. A file above kMaxDeviceIdFileBytes is not read and is kept as it is: the new id
// then serves this start only.
std::string load_or_create_device_id(const std::filesystem::path& data_dir, fs::FsEnv& env);

// Builds the record for `library_root`, working on `env` (which must outlive it), and installs it
// in `slot`, stopping the previous one. Errors: "canonicalize library root failed: {}",
// kRuntimePoisoned.
Result<std::shared_ptr<WifiRuntime>> create_wifi_runtime(RuntimeSlot& slot,
                                                         const std::string& library_root,
                                                         const std::filesystem::path& data_dir,
                                                         fs::FsEnv& env);

// Empties `slot`, stopping the record it held. Error: kRuntimePoisoned.
Status stop_wifi_runtime(RuntimeSlot& slot);

}  // namespace vedided::wifi
