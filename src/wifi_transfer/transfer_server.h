// The desktop's HTTP endpoint for the phone while the sync service runs: GET /ping, GET
// /manifest, GET /download/*path (streamed from the file) and POST /upload/*path (streamed to a
// temporary file). Plain HTTP without authentication, as the phone speaks it; uploads and
// manifest builds are limited in number at a time and reads time out after 5 s. Runs on the
// calling thread until the runtime stops, then finishes the open requests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/service_endpoints.h"
#include "wifi_transfer/runtime.h"
#include "wifi_transfer/transfer_files.h"

namespace vedided::wifi {

struct TransferServerConfig {
  std::string address = "0.0.0.0";
  std::uint16_t port = 7879;  // 0: any free port (tests)
  std::uint64_t body_limit = kUploadLimit;
  std::chrono::seconds read_timeout{5};
  std::chrono::milliseconds stop_poll{250};
  std::chrono::milliseconds bind_retry{2000};  // how long a taken port is tried again
  unsigned upload_slots = 4;
  unsigned manifest_slots = 2;
};

TransferServerConfig transfer_server_config(const host::ServiceEndpoints& endpoints);

// Serves until `runtime` stops. `on_listening`, when given, is told the bound port. Writes
// "wifi transfer bind failed: {}" and returns when the port cannot be had.
void run_transfer_server(std::shared_ptr<WifiRuntime> runtime, const TransferServerConfig& config,
                         const std::function<void(std::uint16_t)>& on_listening = nullptr);

}  // namespace vedided::wifi
