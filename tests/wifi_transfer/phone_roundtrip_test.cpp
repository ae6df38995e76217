// The client commands against the desktop's own transfer server on loopback: a pushed file is
// stored and listed in the manifest, pulled back into _from_mobile, recognised as library
// content once the cache knows it, skipped before the network, and kept inside the library.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "scan/quick_hash.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "wifi_transfer/cache_fixture.h"
#include "wifi_transfer/pull.h"
#include "wifi_transfer/push.h"
#include "wifi_transfer/remote_manifest.h"
#include "wifi_transfer/transfer_server.h"

namespace vedided::wifi {
namespace {

namespace stdfs = std::filesystem;
using test_support::put;
using test_support::slurp;
using test_support::TempDir;

class DesktopPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = stdfs::canonical(library_.path()).string();
    runtime_ = std::make_shared<WifiRuntime>();
    runtime_->device = {"desk", "pc", "0.0.0.0", 7879, "windows", 1, {"push", "pull", "state"}};
    runtime_->root = root_;
    runtime_->peers = std::make_shared<Locked<PeerCache>>();
    runtime_->running = std::make_shared<RunFlag>();
    runtime_->env = &fs::system_env();
    TransferServerConfig config;
    config.address = "127.0.0.1";
    config.port = 0;
    std::promise<std::uint16_t> bound;
    server_ = std::thread([this, config, &bound] {
      run_transfer_server(runtime_, config, [&](const http_server::HttpServer& server) {
        bound.set_value(server.port());
      });
    });
    port_ = bound.get_future().get();
  }
  void TearDown() override { stop(); }
  void stop() {
    runtime_->running->stop();
    if (server_.joinable()) server_.join();
  }
  DownloadRequest pull(const std::string& rel, const std::string& save) const {
    return {"127.0.0.1", port_, rel, save, root_, true};
  }

  TempDir library_, outside_;
  std::string root_;
  std::shared_ptr<WifiRuntime> runtime_;
  std::thread server_;
  std::uint16_t port_ = 0;
};

TEST_F(DesktopPeer, PushListPullAndRecognise) {
  const std::string song = std::string(300 * 1024, 's') + "end";
  put(outside_.path() / "local.mp3", song);
  ASSERT_TRUE(send_file_to_device("127.0.0.1", port_, (outside_.path() / "local.mp3").string(),
                                  "Phone\\新 a.mp3"));
  EXPECT_TRUE(slurp(root_ + "/Phone/新 a.mp3") == song);

  Result<WifiSyncManifest> manifest = fetch_remote_manifest("127.0.0.1", port_);
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->device.id, "desk");
  EXPECT_EQ(manifest->device.ip, "127.0.0.1");
  EXPECT_EQ(manifest->device.port, port_);
  ASSERT_EQ(manifest->files.size(), 1u);
  EXPECT_EQ(manifest->files[0].rel_path, "Phone/新 a.mp3");
  EXPECT_EQ(manifest->files[0].size, song.size());
  EXPECT_TRUE(connect_to_device("desk", "127.0.0.1", port_));
  EXPECT_EQ(connect_to_device("Desk", "127.0.0.1", port_).error(), "device id mismatch");

  const std::string pulled = root_ + "/_from_mobile/新 a.mp3";
  Result<WifiDownloadResult> got =
      download_file_from_device(pull("Phone/新 a.mp3", pulled), fs::system_env());
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->status, "downloaded");
  EXPECT_TRUE(slurp(pulled) == song);

  // The scan has seen the pushed file now: the same content is the library's.
  const std::string known = root_ + "/Phone/新 a.mp3";
  test_support::write_hashed_cache(root_, {{scan::quick_hash_bytes(song), known}});
  got = download_file_from_device(pull("Phone/新 a.mp3", root_ + "/_from_mobile/x/again.mp3"),
                                  fs::system_env());
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->status, "duplicate_skipped");
  EXPECT_EQ(got->existing_path, known);
  EXPECT_FALSE(stdfs::exists(root_ + "/_from_mobile/x"));

  // What the desktop refuses to serve is a status failure; what would leave the library is
  // refused before asking.
  got = download_file_from_device(pull("../secret.mp3", root_ + "/_from_mobile/s.mp3"),
                                  fs::system_env());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "download failed: 400 Bad Request");
  got = download_file_from_device(pull("Phone/新 a.mp3", root_ + "/_from_mobile/../../s.mp3"),
                                  fs::system_env());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "path escape blocked");

  // The target exists and is not empty: skipped without the peer, even once it is gone.
  stop();
  got = download_file_from_device(pull("Phone/新 a.mp3", pulled), fs::system_env());
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->status, "skipped");
  got = download_file_from_device(pull("Phone/新 a.mp3", root_ + "/_from_mobile/b.mp3"),
                                  fs::system_env());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().rfind("download request failed: ", 0), 0u) << got.error();
}

}  // namespace
}  // namespace vedided::wifi
