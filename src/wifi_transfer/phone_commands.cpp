#include "wifi_transfer/phone_commands.h"

#include <cstdint>
#include <string>
#include <utility>

#include "shell/arg_kinds.h"
#include "wifi_transfer/remote_manifest.h"

namespace vedided::wifi {

std::vector<shell::CommandDescriptor> phone_commands() {
  using shell::AppHandle;
  using shell::JsonText;
  using shell::Pending;
  using shell::Runs;
  return {
      shell::make_command(
          "wifi_fetch_remote_manifest", Runs::kAsync,
          [](AppHandle app, std::string ip, std::uint16_t port) -> Pending<JsonText> {
            return shell::run_blocking(
                app.runtime().blocking(), [ip = std::move(ip), port]() -> Result<JsonText> {
                  Result<WifiSyncManifest> manifest = fetch_remote_manifest(ip, port);
                  if (!manifest) return std::move(manifest).take_error();
                  return JsonText{manifest->serialize()};
                });
          },
          shell::app_handle(), shell::text("deviceIp"), shell::port("devicePort")),
      shell::make_command(
          "wifi_connect_to_device", Runs::kAsync,
          [](AppHandle app, std::string id, std::string ip, std::uint16_t port) -> Pending<void> {
            return shell::run_blocking(app.runtime().blocking(),
                                       [id = std::move(id), ip = std::move(ip), port] {
                                         return connect_to_device(id, ip, port);
                                       });
          },
          shell::app_handle(), shell::text("deviceId"), shell::text("deviceIp"),
          shell::port("devicePort")),
  };
}

}  // namespace vedided::wifi
