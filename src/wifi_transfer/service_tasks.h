// Starts the three tasks of one service start, each on a thread of its own holding its own
// reference to the record: the discovery listener, the broadcaster and the transfer server.
// Nothing waits for them; each ends by itself once the record's flag is cleared.
#pragma once

#include <memory>

#include "wifi_transfer/discovery.h"
#include "wifi_transfer/runtime.h"
#include "wifi_transfer/transfer_server.h"

namespace vedided::wifi {

void start_service_tasks(const std::shared_ptr<WifiRuntime>& runtime,
                         const DiscoveryConfig& discovery, const TransferServerConfig& transfer);

}  // namespace vedided::wifi
