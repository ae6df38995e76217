/*
 * Builds the table of Wi-Fi commands that the page can call. Each entry pairs a name with a small
 * handler that passes its arguments on to the transfer code, followed by descriptors that read
 * those arguments. The service's start, stop, scan and progress handlers all work on the one slot
 * from wifi_runtime_slot(), so they act on the same runtime; the two library commands take the
 * library root as an argument and do not touch the slot.
 */
#include "wifi_transfer/commands.h"

#include <optional>
#include <string>
#include <utility>

#include "common/clock.h"
#include "platform/service_endpoints.h"
#include "shell/arg_kinds.h"
#include "shell/data_dir.h"
#include "wifi_transfer/library_listing.h"
#include "wifi_transfer/phone_commands.h"
#include "wifi_transfer/runtime.h"
#include "wifi_transfer/service_tasks.h"
#include "wifi_transfer/sync_progress.h"

namespace vedided::wifi {

std::vector<shell::CommandDescriptor> commands() {
  using shell::Runs;
  // In each entry the descriptors after the handler follow the order of its parameters, so a
  // parameter that is added or moved needs the same change in both places.
  std::vector<shell::CommandDescriptor> table = {
      shell::make_command(
          "wifi_start_sync_service", Runs::kAsync,
          [](shell::AppHandle app, std::string library_root) -> Status {
            Result<std::shared_ptr<WifiRuntime>> runtime = create_wifi_runtime(
                wifi_runtime_slot(), library_root, shell::resolve_data_dir(), fs::system_env());
            // Without a runtime there is nothing for the tasks to run on, so the failure goes back
            // before any of them is started.
            if (!runtime) return std::move(runtime).take_error();
            const host::ServiceEndpoints& endpoints = host::service_endpoints();
            TransferServerConfig transfer = transfer_server_config(endpoints);
            // Set before start_service_tasks, which is handed this configuration.
            transfer.memory_return = app.memory_return();  // trims never inside a command
            start_service_tasks(*runtime, discovery_config(endpoints), transfer);
            return ok_status();
          },
          shell::app_handle(), shell::path("libraryRoot")),
      shell::make_command("wifi_stop_sync_service", Runs::kAsync,
                          []() -> Status { return stop_wifi_runtime(wifi_runtime_slot()); }),
      shell::make_command("wifi_scan_nearby_devices", Runs::kAsync,
                          []() -> Result<std::vector<WifiDeviceInfo>> {
                            return scan_nearby_devices(wifi_runtime_slot(), now_millis());
                          }),
      shell::make_command(
          "wifi_get_sync_progress", Runs::kSync,
          []() -> Result<WifiSyncProgress> { return get_sync_progress(wifi_runtime_slot()); }),
      shell::make_command(
          "wifi_set_sync_progress", Runs::kSync,
          [](WifiSyncProgress progress) -> Status {
            return set_sync_progress(wifi_runtime_slot(), progress);
          },
          shell::record<WifiSyncProgress>("progress")),
      shell::make_command(
          "wifi_get_library_files", Runs::kSync,
          [](std::string library_root,
             std::optional<std::string> filter_dir) -> Result<shell::JsonText> {
            Result<std::string> files = library_files_json(library_root, filter_dir);
            // A listing failure is passed on as the command's error; otherwise the text is moved
            // into JsonText, a type distinct from a plain string result.
            if (!files) return std::move(files).take_error();
            return shell::JsonText{std::move(*files)};
          },
          shell::path("libraryRoot"), shell::opt_path("filterDir")),
      shell::make_command(
          "wifi_check_existing_files", Runs::kSync,
          [](std::string library_root, std::vector<std::string> rel_paths) {
            return check_existing_files(library_root, rel_paths);
          },
          shell::path("libraryRoot"), shell::path_list("relPaths")),
  };
  // The phone commands are moved in behind the ones above, so the caller gets one table.
  for (shell::CommandDescriptor& command : phone_commands()) table.push_back(std::move(command));
  return table;
}

}  // namespace vedided::wifi
