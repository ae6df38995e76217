/*
 * Runs the three service loops on detached threads; each closure copies the shared pointer and its
 * config, so nothing refers to the caller's arguments after the return.
 */
#include "wifi_transfer/service_tasks.h"

#include <exception>
#include <thread>

#include "wifi_transfer/wifi_log.h"

namespace vedided::wifi {
namespace {

template <class Fn>
void start_detached(Fn fn) {
  std::thread([fn = std::move(fn)]() mutable {
    // An exception leaving a thread's function would end the whole process; logged here, it ends
    // just this task.
    try {
      fn();
    } catch (const std::exception& e) {
      log_line(std::string("[WiFi] service task failed: ") + e.what());
    }
  }).detach();
}

}  // namespace

void start_service_tasks(const std::shared_ptr<WifiRuntime>& runtime,
                         const DiscoveryConfig& discovery, const TransferServerConfig& transfer) {
  start_detached([runtime, discovery] { run_discovery_listener(runtime, discovery); });
  start_detached([runtime, discovery] { run_broadcaster(runtime, discovery); });
  start_detached([runtime, transfer] { run_transfer_server(runtime, transfer); });
}

}  // namespace vedided::wifi
