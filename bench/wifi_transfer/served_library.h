// What the Wi-Fi benchmarks share: a generated library of 50,000 files in 500 folders (made once
// per program, removed at its exit), and the transfer server over a library on a free loopback
// port for the life of an object.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "wifi_transfer/transfer_server.h"

namespace vedided::bench {

inline constexpr int kLibraryFolders = 500;
inline constexpr int kLibraryFilesPerFolder = 100;

// The library's canonical root.
inline const std::string& generated_wifi_library() {
  namespace stdfs = std::filesystem;
  static const std::string root = [] {
    std::string tmpl = (stdfs::temp_directory_path() / "vedided-wifi-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    for (int d = 0; d < kLibraryFolders; ++d) {
      const stdfs::path folder = stdfs::path(tmpl) / ("Artist " + std::to_string(d)) / "Album";
      stdfs::create_directories(folder);
      for (int f = 0; f < kLibraryFilesPerFolder; ++f) {
        const char* ext = f % 10 == 0 ? ".lrc" : (f % 3 == 0 ? ".flac" : ".mp3");
        std::ofstream(folder / ("Track " + std::to_string(f) + ext)) << "x";
      }
      std::ofstream(folder / "cover.jpg") << "x";
    }
    stdfs::create_directories(stdfs::path(tmpl) / "_data");
    std::ofstream(stdfs::path(tmpl) / "_data" / "library.json") << "{}";
    std::atexit([] { stdfs::remove_all(generated_wifi_library()); });
    return stdfs::canonical(tmpl).string();
  }();
  return root;
}

// The transfer server over `root` on 127.0.0.1, serving on a thread of its own until the object
// goes.
class ServedLibrary {
 public:
  explicit ServedLibrary(const std::filesystem::path& root, wifi::TransferServerConfig config = {})
      : runtime_(std::make_shared<wifi::WifiRuntime>()) {
    runtime_->root = root;
    runtime_->device = {"desk", "pc", "127.0.0.1", 7879, "linux", 1, {"push", "pull", "state"}};
    runtime_->peers = std::make_shared<Locked<wifi::PeerCache>>();
    runtime_->running = std::make_shared<wifi::RunFlag>();
    runtime_->env = &vedided::fs::system_env();
    config.address = "127.0.0.1";
    config.port = 0;
    std::promise<std::uint16_t> bound;
    server_ = std::thread([&, config] {
      wifi::run_transfer_server(runtime_, config, [&](const http_server::HttpServer& server) {
        bound.set_value(server.port());
      });
    });
    port_ = bound.get_future().get();
  }
  ~ServedLibrary() {
    runtime_->running->stop();
    server_.join();
  }
  ServedLibrary(const ServedLibrary&) = delete;
  ServedLibrary& operator=(const ServedLibrary&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  std::shared_ptr<wifi::WifiRuntime> runtime_;
  std::thread server_;
  std::uint16_t port_ = 0;
};

}  // namespace vedided::bench
