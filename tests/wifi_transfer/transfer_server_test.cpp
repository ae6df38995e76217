// The transfer server on an ephemeral loopback port: its routes and refusals, downloads streamed
// whole, uploads put in place only when complete, and a graceful stop.
#include "wifi_transfer/transfer_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <thread>

#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace vedided::wifi {
namespace {

namespace stdfs = std::filesystem;
using test_support::put;
using test_support::slurp;
using test_support::TempDir;

class TransferServer : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = stdfs::canonical(library_.path());
    put(root_ / "Music" / "a b.mp3", "audio bytes");
    put(root_ / "empty.lrc", "");
    stdfs::create_directories(root_ / "folder");
    put(outside_.path() / "secret.mp3", "secret");
    runtime_ = std::make_shared<WifiRuntime>();
    runtime_->device = {"desk", "pc", "127.0.0.1", 7879, "windows", 1, {"push", "pull", "state"}};
    runtime_->root = root_;
    runtime_->peers = std::make_shared<Locked<PeerCache>>();
    runtime_->running = std::make_shared<RunFlag>();
    config_.address = "127.0.0.1";
    config_.port = 0;
    config_.body_limit = 1000;
    std::promise<std::uint16_t> bound;
    server_ = std::thread([this, &bound] {
      run_transfer_server(runtime_, config_, [&](std::uint16_t port) { bound.set_value(port); });
    });
    port_ = bound.get_future().get();
  }
  void TearDown() override {
    runtime_->running->stop();
    server_.join();
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(5, 0);
    return c;
  }

  // One request written as it stands; the whole answer until the server closes.
  std::string raw(const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::send(fd, request.data(), request.size(), 0);
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
      answer.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return answer;
  }

  TempDir library_, outside_;
  stdfs::path root_;
  std::shared_ptr<WifiRuntime> runtime_;
  TransferServerConfig config_;
  std::thread server_;
  std::uint16_t port_ = 0;
};

TEST_F(TransferServer, RoutesAndRefusals) {
  httplib::Client c = client();
  auto ping = c.Get("/ping");
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->status, 200);
  EXPECT_EQ(ping->body, "pong");
  EXPECT_EQ(ping->get_header_value("Content-Type"), "text/plain; charset=utf-8");

  for (const char* path : {"/download/Music%2Fa%20b.mp3", "/download/Music/a%20b.mp3"}) {
    auto got = c.Get(path, {{"Range", "bytes=0-2"}});
    ASSERT_TRUE(got) << path;
    EXPECT_EQ(got->status, 200) << path;  // never a partial answer
    EXPECT_EQ(got->body, "audio bytes");
    EXPECT_EQ(got->get_header_value("Content-Type"), "application/octet-stream");
  }
  auto empty = c.Get("/download/empty.lrc");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 200);
  EXPECT_EQ(empty->get_header_value("Content-Length"), "0");

  struct Case {
    std::string method, path;
    int status;
    std::string body_start;
  };
  for (const Case& k : std::vector<Case>{
           {"GET", "/download/folder", 404, "Is a directory"},
           {"GET", "/download/missing.mp3", 400, "canonicalize file failed: "},
           {"GET", "/download/..%2F..%2Fsecret.mp3", 400, "path escape blocked"},
           {"GET", "/download/%FF.mp3", 400, "invalid path"},
           {"GET", "/download/a%00b", 400, "invalid path"},
           {"POST", "/download/x", 405, ""},
           {"GET", "/upload/x", 405, ""},
           {"GET", "/other", 404, ""},
           {"GET", "/download/", 404, ""},
           {"POST", "/upload/", 404, ""},
       }) {
    auto r = k.method == "GET" ? c.Get(k.path.c_str()) : c.Post(k.path.c_str(), "x", "text/plain");
    ASSERT_TRUE(r) << k.path;
    EXPECT_EQ(r->status, k.status) << k.method << " " << k.path;
    EXPECT_EQ(r->body.rfind(k.body_start, 0), 0u) << k.path << ": " << r->body;
  }
}

TEST_F(TransferServer, ManifestListsTheLibraryWithTheServiceRecord) {
  auto r = client().Get("/manifest");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  auto manifest = WifiSyncManifest::deserialize(r->body);
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  EXPECT_EQ(manifest->device, runtime_->device);
  ASSERT_EQ(manifest->files.size(), 2u);
  EXPECT_EQ(manifest->files[0].rel_path, "Music/a b.mp3");
}

TEST_F(TransferServer, UploadsAtTheLimitSameBytesSkippedBrokenBodiesLeaveTheOldFile) {
  httplib::Client c = client();
  auto first = c.Post("/upload/new%2Fsub%2Fx.mp3", std::string(1000, 'a'), "audio/mpeg");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, "OK");
  EXPECT_EQ(slurp(root_ / "new" / "sub" / "x.mp3"), std::string(1000, 'a'));

  auto over = c.Post("/upload/y.mp3", std::string(1001, 'a'), "audio/mpeg");
  ASSERT_TRUE(over);
  EXPECT_EQ(over->status, 413);
  EXPECT_EQ(over->body, "Failed to buffer the request body: length limit exceeded");
  EXPECT_FALSE(stdfs::exists(root_ / "y.mp3"));

  // The same bytes again: the file is not touched.
  struct stat before, after;
  ::stat((root_ / "Music" / "a b.mp3").c_str(), &before);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto same = client().Post("/upload/Music/a%20b.mp3", "audio bytes", "application/octet-stream");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->status, 200);
  ::stat((root_ / "Music" / "a b.mp3").c_str(), &after);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);

  // A body that breaks off halfway replaces nothing and leaves no temporary file.
  const std::string answer =
      raw("POST /upload/Music/a%20b.mp3 HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nhalf");
  EXPECT_EQ(slurp(root_ / "Music" / "a b.mp3"), "audio bytes");
  for (const auto& entry : stdfs::directory_iterator(root_ / "Music")) {
    EXPECT_EQ(entry.path().filename(), "a b.mp3");
  }
  auto escape = client().Post("/upload/..%2Fescape.mp3", "x", "text/plain");
  ASSERT_TRUE(escape);
  EXPECT_EQ(escape->status, 400);
  EXPECT_EQ(escape->body, "path escape blocked");
  auto folder = client().Post("/upload/folder", "x", "text/plain");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->status, 500);
  EXPECT_EQ(folder->body, "Is a directory");
}

TEST_F(TransferServer, AStopLetsARunningDownloadFinishAndFreesThePort) {
  const std::string big(8 << 20, 'z');
  put(root_ / "big.flac", big);
  httplib::Client slow = client();
  std::string received;
  std::promise<void> started;
  bool signalled = false;
  std::thread reader([&] {
    auto r = slow.Get("/download/big.flac", [&](const char* data, size_t n) {
      received.append(data, n);
      if (!signalled) {
        signalled = true;
        started.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(600));  // a slow phone
      }
      return true;
    });
    EXPECT_TRUE(r);
  });
  started.get_future().wait();
  runtime_->running->stop();
  reader.join();
  EXPECT_EQ(received.size(), big.size());
  server_.join();
  server_ = std::thread([] {});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto refused = client().Get("/ping");
  EXPECT_FALSE(refused);
}

}  // namespace
}  // namespace vedided::wifi
