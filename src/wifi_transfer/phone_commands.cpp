/*
 * Builds the table that binds command names and their named arguments to the functions which talk
 * to a peer. Each handler takes its decoded arguments, moves them into a task and hands that to
 * the app's blocking pool, returning a Pending for the outcome. The handlers share no state of
 * their own; the app handle serves only to reach the pool.
 */
#include "wifi_transfer/phone_commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "shell/arg_kinds.h"
#include "wifi_transfer/pull.h"
#include "wifi_transfer/push.h"
#include "wifi_transfer/remote_manifest.h"

namespace vedided::wifi {

// In each entry the argument readers after the handler stand in the order of the handler's
// parameters. Several parameters are plain strings, so swapping two readers of the same type would
// still compile and pass values to the wrong places. The quoted keys are the names the caller must
// use.
std::vector<shell::CommandDescriptor> phone_commands() {
  using shell::AppHandle;
  using shell::JsonText;
  using shell::Pending;
  using shell::Runs;
  return {
      shell::make_command(
          "wifi_fetch_remote_manifest", Runs::kAsync,
          [](AppHandle app, std::string ip, std::uint16_t port) -> Pending<JsonText> {
            // The task owns its copy of the address, because it runs on another thread and the
            // handler's parameters may be gone by then.
            return shell::run_blocking(
                app.runtime().blocking(), [ip = std::move(ip), port]() -> Result<JsonText> {
                  // The reply is parsed into a record and written out again, so the caller gets
                  // this program's serialization, not the peer's bytes; a failed fetch passes its
                  // error on unchanged.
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
      shell::make_command(
          "wifi_send_file_to_device", Runs::kAsync,
          [](AppHandle app, std::string ip, std::uint16_t port, std::string file_path,
             std::string rel_path) -> Pending<void> {
            // Both paths are moved into the task along with the address; the work uses them after
            // the handler has returned its Pending.
            return shell::run_blocking(app.runtime().blocking(),
                                       [ip = std::move(ip), port, file_path = std::move(file_path),
                                        rel_path = std::move(rel_path)] {
                                         return send_file_to_device(ip, port, file_path, rel_path);
                                       });
          },
          shell::app_handle(), shell::text("deviceIp"), shell::port("devicePort"),
          shell::path("filePath"), shell::path("relPath")),
      shell::make_command(
          "wifi_download_file_from_device", Runs::kAsync,
          [](AppHandle app, std::string ip, std::uint16_t port, std::string rel_path,
             std::string save_path, std::string library_root,
             std::optional<bool> skip_if_exists) -> Pending<WifiDownloadResult> {
            // Filled by position, so this order must follow the fields of DownloadRequest:
            // `save_path` and `library_root` are both strings and could be exchanged unnoticed. An
            // absent skipIfExists becomes false, and then a file already at the save path does not
            // stop the download and is replaced once the body has arrived, unless the library's
            // index already holds its hash.
            DownloadRequest request{std::move(ip),           port,
                                    std::move(rel_path),     std::move(save_path),
                                    std::move(library_root), skip_if_exists.value_or(false)};
            return shell::run_blocking(app.runtime().blocking(), [request = std::move(request)] {
              // No limits are passed, so the defaults of PhoneClientLimits apply, 60 seconds for
              // the whole exchange.
              return download_file_from_device(request, fs::system_env());
            });
          },
          shell::app_handle(), shell::text("deviceIp"), shell::port("devicePort"),
          shell::path("relPath"), shell::path("savePath"), shell::path("libraryRoot"),
          shell::opt_flag("skipIfExists")),
      shell::make_command(
          "wifi_filter_new_phone_files", Runs::kAsync,
          [](AppHandle app, std::string ip, std::uint16_t port,
             std::string library_root) -> Pending<std::vector<BatchHashResult>> {
            return shell::run_blocking(
                app.runtime().blocking(),
                [ip = std::move(ip), port, library_root = std::move(library_root)] {
                  // Besides the request, this consults the library's hash index through the system
                  // environment, so file work also stays on the pool thread.
                  return filter_new_phone_files(ip, port, library_root, fs::system_env());
                });
          },
          shell::app_handle(), shell::text("deviceIp"), shell::port("devicePort"),
          shell::path("libraryRoot")),
  };
}

}  // namespace vedided::wifi
