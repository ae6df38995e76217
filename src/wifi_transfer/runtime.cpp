/*
 * Builds the record of one service start and swaps it in and out of a locked slot. The record is
 * filled completely before it is installed, so other threads see it whole or not at all. Both
 * replacing and stopping clear the old record's running flag under the slot's lock, then drop only
 * the slot's reference; tasks still holding the record keep it alive until they finish.
 */
#include "wifi_transfer/runtime.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>
#include <utility>

#include "common/clock.h"
#include "common/digest.h"
#include "common/fs.h"
#include "common/product.h"
#include "common/text.h"
#include "wifi_transfer/local_address.h"

namespace vedided::wifi {

RuntimeSlot& wifi_runtime_slot() {
  static RuntimeSlot slot;
  return slot;
}

std::string local_device_name() {
  char buffer[HOST_NAME_MAX + 1] = {};
  // One byte less than the buffer is offered and the buffer starts zeroed, so the name is
  // terminated even if it was cut short.
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return product::kName;
  std::string_view name(buffer);
  // "desk.lan" becomes "desk"; without a dot, find gives npos and substr keeps the whole name.
  name = name.substr(0, name.find('.'));
  return text::lossy_utf8(name);
}

std::string probe_local_address() {
  return local_address_toward("1.1.1.1", 80).value_or("0.0.0.0");
}

std::string load_or_create_device_id(const std::filesystem::path& data_dir, fs::FsEnv& env) {
  const std::filesystem::path path = data_dir / kDeviceIdFile;
  const Result<std::string> text = fs::read_file(path, kMaxDeviceIdFileBytes);
  // A missing, unreadable, ill-formed or blank file falls through to a new id.
  if (text && text::is_valid_utf8(*text)) {
    std::string_view id = text::trim_white_space(*text);
    if (!id.empty()) return std::string(id);
  }
  // Time and process id keep two computers with the same host name from getting the same id.
  const std::string seed = local_device_name() + "|windows|" + std::to_string(now_millis()) + "|" +
                           std::to_string(::getpid());
  std::string id = md5_hex(seed);
  // A failed write leaves this id for this start only; so does a file too large to be one this
  // program wrote, which is never replaced.
  if (text || text.error_number() != EFBIG) (void)fs::atomic_write_file(path, id, env);
  return id;
}

Result<std::shared_ptr<WifiRuntime>> create_wifi_runtime(RuntimeSlot& slot,
                                                         const std::string& library_root,
                                                         const std::filesystem::path& data_dir,
                                                         fs::FsEnv& env) {
  std::error_code ec;
  // Needs an existing path and resolves its symbolic links. Done first, so a failure leaves the id
  // file untouched and the running service in place.
  std::filesystem::path root = std::filesystem::canonical(library_root, ec);
  if (ec) return Error{"canonicalize library root failed: " + ec.message()};

  auto runtime = std::make_shared<WifiRuntime>();
  runtime->device.id = load_or_create_device_id(data_dir, env);
  runtime->device.name = local_device_name();
  runtime->device.ip = probe_local_address();
  runtime->device.port = kTransferPort;
  runtime->device.device_type = "windows";  // phones may key on this word
  runtime->device.last_seen = now_millis();
  runtime->device.sync_capabilities = {"push", "pull", "state"};
  runtime->root = std::move(root);
  runtime->peers = std::make_shared<Locked<PeerCache>>();
  runtime->running = std::make_shared<RunFlag>();
  runtime->progress = std::make_shared<Locked<WifiSyncProgress>>();
  runtime->env = &env;

  // Stop and replacement share one lock, so two starts at once cannot leave a replaced record
  // running.
  Status installed = slot.with([&](std::shared_ptr<WifiRuntime>& current) {
    if (current) current->running->stop();
    current = runtime;
  });
  if (!installed) return Error{kRuntimePoisoned};
  return runtime;
}

Status stop_wifi_runtime(RuntimeSlot& slot) {
  Status stopped = slot.with([](std::shared_ptr<WifiRuntime>& current) {
    if (current) current->running->stop();
    // An empty slot is fine: stopping twice succeeds.
    current.reset();
  });
  if (!stopped) return Error{kRuntimePoisoned};
  return ok_status();
}

}  // namespace vedided::wifi
