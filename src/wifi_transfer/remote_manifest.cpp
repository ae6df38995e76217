#include "wifi_transfer/remote_manifest.h"

#include <utility>

#include "common/clock.h"
#include "common/http/status_text.h"

namespace vedided::wifi {

Result<WifiSyncManifest> fetch_remote_manifest(const std::string& device_ip,
                                               std::uint16_t device_port,
                                               const PhoneClientLimits& limits) {
  constexpr const char* kFetchFailed = "fetch manifest failed: ";
  if (Status host = check_device_host(device_ip); !host) return Error{kFetchFailed + host.error()};
  Result<http::Client> client = make_phone_client();
  if (!client) return Error{kFetchFailed + client.error()};

  http::Request request;
  request.url = device_url(device_ip, device_port, "/manifest");
  request.headers = no_extra_headers();
  request.timeout = limits.manifest;
  request.max_body_bytes = limits.max_record_body;
  Result<http::Response> response = client->send(request);
  if (!response) return Error{kFetchFailed + response.error()};
  if (!response->success()) return Error{kFetchFailed + http::status_text(response->status)};
  if (response->body_error) return Error{"parse manifest failed: " + *response->body_error};

  Result<WifiSyncManifest> manifest = WifiSyncManifest::deserialize(response->body);
  if (!manifest) return Error{"parse manifest failed: " + manifest.error()};
  manifest->device.ip = device_ip;
  manifest->device.port = device_port;
  manifest->device.last_seen = now_millis();
  return manifest;
}

Status connect_to_device(const std::string& device_id, const std::string& device_ip,
                         std::uint16_t device_port, const PhoneClientLimits& limits) {
  Result<WifiSyncManifest> manifest = fetch_remote_manifest(device_ip, device_port, limits);
  if (!manifest) return std::move(manifest).take_error();
  if (!device_id.empty() && manifest->device.id != device_id) return Error{"device id mismatch"};
  return ok_status();
}

}  // namespace vedided::wifi
