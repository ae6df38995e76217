// The desktop's HTTP endpoint for the phone while the sync service runs: GET /ping, GET
// /manifest (one copy of the listing shared while the library is unchanged, each reply with its
// own time), GET /download/*path
// (sent from the file by the kernel) and POST /upload/*path (streamed into a temporary file), on
// the program's HTTP server core; files and listings are reached from the root folder's descriptor.
// Plain HTTP without authentication, as the phone speaks it. A peer that stalls is dropped after
// the limits below; one that keeps moving bytes is never cut. Runs on the calling thread until the
// runtime stops; then the port closes at once and the requests under way finish.
//
// What peers on the network can hold is bounded: 128 connections in all and 32 from one address
// (one not moving, of the address that holds the most first, makes room for a new one; failing
// that, an address above its fair share of the 128 gives its least advancing connection to a
// newcomer from an address below its share; a phone within its share keeps its moving transfers;
// else the newcomer gets 503), so that the server's descriptors (a socket, the
// file it sends or the upload it receives) stay a bounded share of the process's limit (raised to
// the hard limit at start) and leave the rest of the program its own; 64 MiB of request heads and
// unsent replies in all, whatever the number of addresses (shared manifest bytes counted once; a
// listing that does not fit waits, while stalled peers holding unsent replies are closed to make
// room), each address having an equal share past which its own upload bodies and listings wait;
// listings and finished uploads on 4 threads, download opens on 2 of their own, and a phone that
// takes less than 64 KiB of a reply in 2 minutes is cut.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/http_server/server.h"
#include "platform/service_endpoints.h"
#include "shell/memory_return.h"
#include "wifi_transfer/runtime.h"
#include "wifi_transfer/transfer_files.h"

namespace vedided::wifi {

struct TransferServerConfig {
  std::string address = "0.0.0.0";
  std::uint16_t port = 7879;  // 0: any free port (tests)
  std::uint64_t body_limit = kUploadLimit;
  std::chrono::milliseconds head_deadline{5000};     // a request head must be whole by then
  std::chrono::milliseconds keep_alive_idle{30000};  // an idle connection between requests
  std::chrono::milliseconds body_idle{60000};        // an upload body that stops moving
  // A phone that takes less than slow_reader_min_bytes of an answer in a slow_reader_window.
  std::chrono::milliseconds slow_reader_window{120000};
  std::uint64_t slow_reader_min_bytes = 64 * 1024;
  // A phone that took no byte for this long may be closed to make room (connections, bytes).
  std::chrono::milliseconds stall_after{3000};
  std::chrono::milliseconds stop_poll{250};
  std::chrono::milliseconds bind_retry{2000};  // how long a taken port is tried again
  unsigned worker_threads = 4;                 // manifests, finished uploads
  unsigned quick_threads = 2;                  // download opens
  std::size_t max_connections = 128;
  std::size_t max_connections_per_peer = 32;
  std::size_t memory_limit = std::size_t{64} << 20;
  // The program's one hand-back of idle memory (the dispatcher's), told when the server's held
  // bytes fell; none: nothing is handed back for the server.
  std::shared_ptr<shell::MemoryReturn> memory_return;
};

TransferServerConfig transfer_server_config(const host::ServiceEndpoints& endpoints);

// Serves until `runtime` stops; every file it opens, makes or writes goes through the runtime's
// environment. `on_listening`, when given, is shown the bound server (its port,
// its load) on the serving thread before it serves; the server lives until this returns. Writes
// "wifi transfer bind failed: {}" and returns when the port cannot be had.
void run_transfer_server(
    std::shared_ptr<WifiRuntime> runtime, const TransferServerConfig& config,
    const std::function<void(const http_server::HttpServer&)>& on_listening = nullptr);

}  // namespace vedided::wifi
