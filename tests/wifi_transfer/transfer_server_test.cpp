// The transfer server on an ephemeral loopback port: its routes and refusals, downloads streamed
// whole, uploads put in place only when complete, and a graceful stop.
#include "wifi_transfer/transfer_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "common/http/url_encoding.h"
#include "common/temp_names.h"
#include "test_support/files.h"
#include "test_support/link_swapper.h"
#include "test_support/log_capture.h"
#include "test_support/patience.h"
#include "test_support/private_network.h"
#include "test_support/processes.h"
#include "test_support/raw_client.h"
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
    runtime_->env = &fs::system_env();
    config_.address = "127.0.0.1";
    config_.port = 0;
    config_.body_limit = 1000;
    config_.head_deadline = std::chrono::seconds(3);
    config_.body_idle = std::chrono::seconds(2);
    // Every peer here is 127.0.0.1, standing for many phones; the bound per address has a test
    // of its own, with peers at addresses of their own.
    config_.max_connections_per_peer = config_.max_connections;
    port_ = start(runtime_, config_, server_);
  }

  // Runs a server for `runtime` on `thread`; the bound port, or 0. `serving`, when given, is set
  // to the server, which lives until the thread ends.
  static std::uint16_t start(std::shared_ptr<WifiRuntime> runtime, TransferServerConfig config,
                             std::thread& thread,
                             const http_server::HttpServer** serving = nullptr) {
    std::promise<std::uint16_t> bound;
    thread = std::thread([runtime, config, &bound, serving] {
      bool told = false;
      run_transfer_server(runtime, config, [&](const http_server::HttpServer& server) {
        told = true;
        if (serving != nullptr) *serving = &server;
        bound.set_value(server.port());
      });
      if (!told) bound.set_value(0);  // the port could not be had
    });
    return bound.get_future().get();
  }
  void TearDown() override {
    runtime_->running->stop();
    server_.join();
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(test_support::kPatience);
    return c;
  }

  // A plain connection to the server; receives time out after test_support::kPatience.
  int connect_raw() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{std::chrono::seconds(test_support::kPatience).count(), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
  }

  static bool send_all(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // Everything until the server closes (or a receive fails).
  static std::string read_all(int fd) {
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
      answer.append(buffer, static_cast<size_t>(n));
    return answer;
  }

  // One request written as it stands; the whole answer until the server closes.
  std::string raw(const std::string& request) {
    const int fd = connect_raw();
    send_all(fd, request);
    ::shutdown(fd, SHUT_WR);
    std::string answer = read_all(fd);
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
    std::string last_log_line = {};  // when given, the handler's last line for the request
  };
  const std::string long_name(256, 'n');  // one byte past what a file name may hold
  test_support::LogCapture log;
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
           // Nothing can stand at such a name: it counts as absent and its write fails.
           {"POST", "/upload/" + long_name, 500, "File name too long",
            "[Vedided] ❌ 文件写入失败: " + (root_ / long_name).string() +
                ", 错误: File name too long"},
       }) {
    log.clear();
    auto r = k.method == "GET" ? c.Get(k.path.c_str()) : c.Post(k.path.c_str(), "x", "text/plain");
    ASSERT_TRUE(r) << k.path;
    EXPECT_EQ(r->status, k.status) << k.method << " " << k.path;
    EXPECT_EQ(r->body.rfind(k.body_start, 0), 0u) << k.path << ": " << r->body;
    if (!k.last_log_line.empty()) {
      ASSERT_FALSE(log.lines().empty()) << k.path;
      EXPECT_EQ(log.lines().back(), k.last_log_line) << k.path;
    }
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
  std::promise<void> go_on;
  std::shared_future<void> going_on = go_on.get_future().share();
  bool signalled = false;
  std::thread reader([&] {
    auto r = slow.Get("/download/big.flac", [&](const char* data, size_t n) {
      received.append(data, n);
      if (!signalled) {
        // A slow phone: it reads on only when the test has seen the port closed and reopened.
        signalled = true;
        started.set_value();
        going_on.wait();
      }
      return true;
    });
    EXPECT_TRUE(r);
  });
  started.get_future().wait();
  runtime_->running->stop();
  // The port closes while the download goes on.
  EXPECT_TRUE(test_support::eventually([&] { return !client().Get("/ping"); }));

  // The next start binds the same port at once.
  auto next = std::make_shared<WifiRuntime>(*runtime_);
  next->running = std::make_shared<RunFlag>();
  TransferServerConfig again = config_;
  again.port = port_;
  again.bind_retry = std::chrono::milliseconds(0);
  std::thread next_server;
  EXPECT_EQ(start(next, again, next_server), port_);
  auto pong = client().Get("/ping");
  EXPECT_TRUE(pong && pong->body == "pong");
  next->running->stop();
  next_server.join();

  go_on.set_value();
  reader.join();
  EXPECT_EQ(received.size(), big.size());
  server_.join();
  server_ = std::thread([] {});
}

// Every path below `dir`, relative and sorted.
std::vector<std::string> tree(const stdfs::path& dir) {
  std::vector<std::string> paths;
  for (const auto& entry : stdfs::recursive_directory_iterator(dir)) {
    paths.push_back(entry.path().lexically_relative(dir).string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

long rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Many peers asking at once all get the whole manifest; one asked after the library changed
// lists the change (nothing built earlier is handed out again).
TEST_F(TransferServer, ManifestsAskedTogetherAreWholeAndALaterOneIsFresh) {
  std::vector<int> peers;
  for (int i = 0; i < 40; ++i) {
    peers.push_back(connect_raw());
    ASSERT_TRUE(
        send_all(peers.back(), "GET /manifest HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  }
  for (int fd : peers) {
    const std::string answer = read_all(fd);
    ::close(fd);
    ASSERT_EQ(status_line(answer), "HTTP/1.1 200 OK");
    const size_t body = answer.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    auto manifest = WifiSyncManifest::deserialize(answer.substr(body + 4));
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_EQ(manifest->files.size(), 2u);
  }
  put(root_ / "Music" / "new.flac", "new");
  auto r = client().Get("/manifest");
  ASSERT_TRUE(r);
  auto fresh = WifiSyncManifest::deserialize(r->body);
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  ASSERT_EQ(fresh->files.size(), 3u);
  EXPECT_EQ(fresh->files[0].rel_path, "Music/a b.mp3");
  EXPECT_EQ(fresh->files[1].rel_path, "Music/new.flac");
}

// The library root itself exchanged with a link to a folder outside, over and over, while the
// phone downloads and asks for manifests: not one byte or name from outside is ever served.
TEST_F(TransferServer, NoRootSwapServesAnythingFromOutside) {
  put(outside_.path() / "Music" / "a b.mp3", "OUTSIDE");
  const stdfs::path link = root_.string() + ".swap";
  stdfs::create_directory_symlink(outside_.path(), link);
  int served = 0, refused = 0, listed = 0;
  std::vector<std::string> leaks;
  {
    test_support::ExchangeSwapper swapper(root_, link);
    httplib::Client c = client();
    const test_support::RaceRounds rounds(600);
    auto shown = [&] { return served > 0 && refused > 0 && listed > 0 && swapper.swaps() > 0; };
    for (int i = 0; rounds.go_on(i, shown()); ++i) {
      const char* path = i % 2 == 0 ? "/download/Music/a%20b.mp3" : "/download/secret.mp3";
      auto r = c.Get(path);
      ASSERT_TRUE(r) << path;
      if (r->status == 200) {
        ++served;
        if (r->body != "audio bytes") leaks.push_back(std::string(path) + ": " + r->body);
      } else {
        ++refused;
        EXPECT_EQ(r->status, 400) << r->body;
      }
      if (i % 10 != 0) continue;
      auto m = c.Get("/manifest");
      ASSERT_TRUE(m);
      if (m->status != 200) continue;
      auto manifest = WifiSyncManifest::deserialize(m->body);
      ASSERT_TRUE(manifest.ok()) << manifest.error();
      ++listed;
      for (const WifiLibraryFile& f : manifest->files) {
        if (f.rel_path == "secret.mp3" || f.abs_path.rfind(root_.string() + "/", 0) != 0 ||
            f.size == 7) {
          leaks.push_back("manifest: " + f.rel_path + " " + f.abs_path);
        }
      }
    }
    EXPECT_GT(swapper.swaps(), 0u);
  }
  stdfs::remove(link);
  EXPECT_TRUE(leaks.empty()) << leaks.size() << " leaks, first " << leaks.front();
  EXPECT_GT(served, 0);
  EXPECT_GT(refused, 0);
  EXPECT_GT(listed, 0);
}

// The folder above the library exchanged with a link to another tree that holds a library of the
// same names, over and over, while a phone downloads, lists and uploads: not one byte or name of
// that tree is served and not one upload lands in it.
TEST_F(TransferServer, NoSwapAboveTheRootServesOrStoresOutside) {
  const stdfs::path above = stdfs::canonical(outside_.path()) / "above";
  const stdfs::path elsewhere = stdfs::canonical(outside_.path()) / "elsewhere";
  put(above / "lib" / "Music" / "a b.mp3", "audio bytes");
  put(elsewhere / "lib" / "Music" / "a b.mp3", "OUTSIDE");
  put(elsewhere / "lib" / "secret.mp3", "OUTSIDE");
  const stdfs::path link = above.string() + ".swap";
  stdfs::create_directory_symlink(elsewhere, link);
  auto runtime = std::make_shared<WifiRuntime>(*runtime_);
  runtime->root = above / "lib";
  runtime->running = std::make_shared<RunFlag>();
  runtime->env = &fs::system_env();
  std::thread server;
  TransferServerConfig config = config_;
  const std::uint16_t port = start(runtime, config, server);
  ASSERT_NE(port, 0);
  const std::vector<std::string> outside_before = tree(elsewhere);

  int served = 0, listed = 0, stored = 0;
  std::vector<std::string> leaks;
  unsigned long swaps = 0;
  {
    test_support::ExchangeSwapper swapper(above, link);
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(test_support::kPatience);
    const test_support::RaceRounds rounds(600);
    auto shown = [&] { return served > 0 && listed > 0 && stored > 0 && swapper.swaps() > 0; };
    for (int i = 0; rounds.go_on(i, shown()); ++i) {
      const char* path = i % 2 == 0 ? "/download/Music/a%20b.mp3" : "/download/secret.mp3";
      auto r = c.Get(path);
      ASSERT_TRUE(r) << path;
      if (r->status == 200) {
        ++served;
        if (r->body != "audio bytes") leaks.push_back(std::string(path) + ": " + r->body);
      }
      if (i % 4 == 1) {
        const std::string upload = "/upload/up/u" + std::to_string(i) + ".mp3";
        auto u = c.Post(upload.c_str(), "upload", "audio/mpeg");
        ASSERT_TRUE(u) << upload;
        if (u->status == 200) ++stored;
      }
      if (i % 10 != 0) continue;
      auto m = c.Get("/manifest");
      ASSERT_TRUE(m);
      if (m->status != 200) continue;
      auto manifest = WifiSyncManifest::deserialize(m->body);
      ASSERT_TRUE(manifest.ok()) << manifest.error();
      ++listed;
      for (const WifiLibraryFile& f : manifest->files) {
        if (f.rel_path == "secret.mp3" || f.size == 7) {
          leaks.push_back("manifest: " + f.rel_path + " " + f.abs_path);
        }
      }
    }
    swaps = swapper.swaps();
  }
  runtime->running->stop();
  server.join();
  stdfs::remove(link);
  EXPECT_TRUE(leaks.empty()) << leaks.size() << " leaks, first " << leaks.front();
  EXPECT_EQ(tree(elsewhere), outside_before);
  EXPECT_GT(swaps, 0u);
  EXPECT_GT(served, 0);
  EXPECT_GT(listed, 0);
  EXPECT_GT(stored, 0);
}

TEST_F(TransferServer, OtherMethodsOnListedPathsAnd405AndNoCompression) {
  for (const char* request : {"POST /ping", "POST /manifest", "PUT /download/x", "DELETE /upload/x",
                              "PATCH /upload/x", "POST /download/x", "GET /upload/x"}) {
    const std::string answer = raw(std::string(request) + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(status_line(answer), "HTTP/1.1 405 Method Not Allowed") << request;
  }
  // A HEAD is another method too: its answer has the length of the text and not the text.
  for (const char* target : {"/ping", "/manifest", "/download/x", "/upload/x"}) {
    const std::string answer = raw(std::string("HEAD ") + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(status_line(answer), "HTTP/1.1 405 Method Not Allowed") << target;
    EXPECT_NE(answer.find("\r\nContent-Length: 18\r\n"), std::string::npos) << target;
    EXPECT_TRUE(answer.ends_with("\r\n\r\n")) << target << ": " << answer;
  }
  for (const char* target : {"/ping", "/manifest", "/download/missing.mp3"}) {
    const std::string answer = raw(std::string("GET ") + target +
                                   " HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip, br\r\n"
                                   "Connection: close\r\n\r\n");
    EXPECT_EQ(answer.find("Content-Encoding"), std::string::npos) << target;
    EXPECT_NE(answer.find("\r\n\r\n"), std::string::npos) << target;
  }
  const std::string pong =
      raw("GET /ping HTTP/1.1\r\nAccept-Encoding: gzip, br\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(pong.substr(pong.size() - 6), "\r\npong");
}

// Names a file system takes: a tab, a 250-byte name of CJK characters; and links inside.
TEST_F(TransferServer, AwkwardNamesAndLinksRoundTrip) {
  std::string cjk;
  for (int i = 0; i < 82; ++i) cjk += "\xE6\xAD\x8C";  // 82 x 3 bytes
  cjk += ".mp3";
  ASSERT_EQ(cjk.size(), 250u);
  for (const std::string& name : {std::string("tab\tname.mp3"), cjk}) {
    const std::string encoded = http::percent_encode(name);
    auto up = client().Post(("/upload/" + encoded).c_str(), "named bytes", "audio/mpeg");
    ASSERT_TRUE(up);
    EXPECT_EQ(up->status, 200) << up->body;
    EXPECT_EQ(slurp(root_ / name), "named bytes");
    auto down = client().Get(("/download/" + encoded).c_str());
    ASSERT_TRUE(down);
    EXPECT_EQ(down->status, 200);
    EXPECT_EQ(down->body, "named bytes");
  }
  for (const auto& entry : stdfs::directory_iterator(root_)) {
    EXPECT_EQ(entry.path().filename().string().rfind(".vedided-", 0), std::string::npos);
  }

  // A link inside the library: its target is written and the link stays.
  stdfs::create_symlink(root_ / "Music" / "a b.mp3", root_ / "alias.mp3");
  auto through = client().Post("/upload/alias.mp3", "new bytes", "audio/mpeg");
  ASSERT_TRUE(through);
  EXPECT_EQ(through->status, 200) << through->body;
  EXPECT_TRUE(stdfs::is_symlink(root_ / "alias.mp3"));
  EXPECT_EQ(slurp(root_ / "Music" / "a b.mp3"), "new bytes");
  // One leaving the root stays refused.
  stdfs::create_symlink(outside_.path() / "secret.mp3", root_ / "out.mp3");
  stdfs::create_symlink(outside_.path(), root_ / "outdir");
  for (const char* path : {"/upload/out.mp3", "/upload/outdir/new.mp3"}) {
    auto refused = client().Post(path, "x", "audio/mpeg");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400) << path;
    EXPECT_EQ(refused->body, "path escape blocked");
  }
  EXPECT_EQ(slurp(outside_.path() / "secret.mp3"), "secret");
  EXPECT_FALSE(stdfs::exists(outside_.path() / "new.mp3"));
}

// The descriptors of this process that stand for `path` (or, with `prefix`, for anything whose
// path begins with it).
int descriptors_at(const std::string& path, bool prefix = false) {
  int n = 0;
  for (const auto& e : stdfs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string to = stdfs::read_symlink(e.path(), ec).string();
    if (!ec && (prefix ? to.rfind(path, 0) == 0 : to == path)) ++n;
  }
  return n;
}

// A body that breaks off or stalls: nothing is created, no folder, no temporary; one that keeps
// moving past the idle limit is never cut.
TEST_F(TransferServer, BrokenAndStalledBodiesCreateNothingAndSlowOnesComplete) {
  const std::vector<std::string> before = tree(root_);
  (void)raw("POST /upload/trunc/sub/x.mp3 HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nhalf");
  EXPECT_FALSE(stdfs::exists(root_ / "trunc"));

  const int stalled = connect_raw();
  ASSERT_TRUE(send_all(
      stalled, "POST /upload/stall/x.mp3 HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nhalf"));
  const int stalled_chunks = connect_raw();
  ASSERT_TRUE(send_all(stalled_chunks,
                       "POST /upload/stall/y.mp3 HTTP/1.1\r\nHost: x\r\n"
                       "Transfer-Encoding: chunked\r\n\r\n5\r\nhal"));
  const auto began = std::chrono::steady_clock::now();
  // While the bodies are on their way (each in a temporary of the server, an unnamed file of the
  // root, "{root}/#{inode} (deleted)") nothing of them has a name in the library, so a process
  // killed now leaves nothing behind.
  EXPECT_TRUE(
      test_support::eventually([&] { return descriptors_at(root_.string() + "/#", true) == 2; }));
  EXPECT_EQ(tree(root_), before);
  const std::string refused = read_all(stalled);
  EXPECT_EQ(status_line(refused), "HTTP/1.1 400 Bad Request");
  EXPECT_NE(refused.find("\r\n\r\nFailed to buffer the request body: "), std::string::npos);
  // Ended by the idle limit set here, not the default one.
  EXPECT_LT(std::chrono::steady_clock::now() - began, TransferServerConfig().body_idle);
  ::close(stalled);
  const std::string refused_chunks = read_all(stalled_chunks);
  EXPECT_EQ(status_line(refused_chunks), "HTTP/1.1 400 Bad Request");
  EXPECT_NE(refused_chunks.find("\r\n\r\nFailed to buffer the request body: "), std::string::npos);
  ::close(stalled_chunks);
  EXPECT_FALSE(stdfs::exists(root_ / "stall"));

  const int slow = connect_raw();
  ASSERT_TRUE(send_all(slow,
                       "POST /upload/slow.mp3 HTTP/1.1\r\nHost: x\r\nContent-Length: 8\r\n"
                       "Connection: close\r\n\r\n"));
  for (char c : std::string("12345678")) {  // 4 s in all, twice the idle limit
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(send_all(slow, std::string(1, c)));
  }
  EXPECT_EQ(status_line(read_all(slow)), "HTTP/1.1 200 OK");
  ::close(slow);
  EXPECT_EQ(slurp(root_ / "slow.mp3"), "12345678");
  for (const auto& entry : stdfs::directory_iterator(root_)) {
    EXPECT_EQ(entry.path().filename().string().rfind(".vedided-", 0), std::string::npos);
  }
}

// A hostile peer: megabytes of header lines, a head that never ends; memory comes back.
TEST_F(TransferServer, FloodsAndSlowHeadsNeitherExhaustNorBlockTheServer) {
  std::string lines = "GET /ping HTTP/1.1\r\n";
  while (lines.size() < (4u << 20)) lines += "X-Filler: " + std::string(88, 'f') + "\r\n";
  const long before = rss_kib();
  const int flood = connect_raw();
  std::thread sender([&] { send_all(flood, lines); });
  const std::string flooded = read_all(flood);
  sender.join();
  ::close(flood);
  EXPECT_TRUE(flooded.empty() ||
              status_line(flooded) == "HTTP/1.1 431 Request Header Fields Too Large")
      << flooded.substr(0, 80);
  EXPECT_LT(rss_kib() - before, 4 * 1024);

  // A head trickled a byte at a time is dropped at its deadline.
  const int trickle = connect_raw();
  timeval short_wait{0, 200000};  // the trickle's pace: a byte, then this long for the close
  ::setsockopt(trickle, SOL_SOCKET, SO_RCVTIMEO, &short_wait, sizeof short_wait);
  EXPECT_TRUE(test_support::eventually([&] {
    char byte;
    return !send_all(trickle, "G") || ::recv(trickle, &byte, 1, 0) == 0;
  }));
  ::close(trickle);
  auto pong = client().Get("/ping");
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->body, "pong");
}

// A swapper turns a library folder into a link out of the library and back while uploads go
// into it: not one file or folder lands outside.
// Uploads in the chunked coding: stored byte for byte and answered once, the connection going on
// after the body; broken framing, a body past the limit, a length stated as well, another coding
// or a body that breaks off refuse and create nothing.
TEST_F(TransferServer, ChunkedUploadsStoreTheDecodedBytesOrCreateNothing) {
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  const std::string ping = "GET /ping HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  const std::string nul("ab\0d", 4);
  struct Stored {
    std::string path, stream, bytes;
  };
  for (const Stored& k : std::vector<Stored>{
           {"chunked/a.mp3", "4\r\n" + nul + "\r\n3;ext=1\r\nefg\r\n0\r\nX-Check: 1\r\n\r\n",
            nul + "efg"},
           {"chunked/empty.lrc", "0\r\n\r\n", ""},
           {"chunked/limit.mp3", "3e8\r\n" + std::string(1000, 'L') + "\r\n0\r\n\r\n",
            std::string(1000, 'L')},
       }) {
    const std::string answer = raw("POST /upload/" + k.path + " HTTP/1.1\r\nHost: x\r\n" + chunked +
                                   "\r\n" + k.stream + ping);
    EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK") << k.path;
    size_t answers = 0;
    for (size_t at = answer.find("HTTP/1.1 "); at != std::string::npos;
         at = answer.find("HTTP/1.1 ", at + 1)) {
      ++answers;
    }
    EXPECT_EQ(answers, 2u) << k.path << ": " << answer;
    EXPECT_TRUE(answer.ends_with("pong")) << k.path;
    EXPECT_EQ(slurp(root_ / k.path), k.bytes) << k.path;
  }

  const std::vector<std::string> before = tree(root_);
  struct Refused {
    std::string headers, stream, status, body;
  };
  for (const Refused& k : std::vector<Refused>{
           {chunked, "zz\r\nabc\r\n0\r\n\r\n", "HTTP/1.1 400 Bad Request",
            "Failed to buffer the request body: invalid chunk size"},
           {chunked, "3\r\nabcX0\r\n\r\n", "HTTP/1.1 400 Bad Request",
            "Failed to buffer the request body: missing line end after chunk data"},
           {chunked, "3e8\r\n" + std::string(1000, 'L') + "\r\n1\r\nx\r\n0\r\n\r\n",
            "HTTP/1.1 413 Payload Too Large",
            "Failed to buffer the request body: length limit exceeded"},
           {chunked + "Content-Length: 12\r\n", "3\r\nabc\r\n0\r\n\r\n", "HTTP/1.1 400 Bad Request",
            ""},
           {"Transfer-Encoding: gzip, chunked\r\n", "3\r\nabc\r\n0\r\n\r\n",
            "HTTP/1.1 501 Not Implemented", ""},
           {chunked, "5\r\nab", "", ""},  // breaks off: no answer
       }) {
    const std::string answer =
        raw("POST /upload/refused/x.mp3 HTTP/1.1\r\nHost: x\r\n" + k.headers + "\r\n" + k.stream);
    EXPECT_EQ(status_line(answer), k.status) << k.stream.substr(0, 20);
    const size_t body = answer.find("\r\n\r\n");
    EXPECT_EQ(body == std::string::npos ? "" : answer.substr(body + 4), k.body);
    EXPECT_EQ(tree(root_), before) << k.stream.substr(0, 20);
  }
}

TEST_F(TransferServer, UploadsRacingALinkSwapNeverLandOutside) {
  stdfs::create_directories(root_ / "swap");
  int stored = 0;
  unsigned long swaps = 0;
  {
    test_support::LinkSwapper swapper(root_ / "swap", outside_.path());
    httplib::Client c = client();
    const test_support::RaceRounds rounds(400);
    for (int i = 0; rounds.go_on(i, stored > 0 && swapper.swaps() > 0); ++i) {
      // Into the swapped folder itself, and into a new folder made inside it.
      const std::string name = "u" + std::to_string(i) + ".mp3";
      const std::string path =
          i % 2 == 0 ? "swap/" + name : "swap/d" + std::to_string(i) + "/" + name;
      auto r = c.Post(("/upload/" + path).c_str(), "upload", "audio/mpeg");
      ASSERT_TRUE(r);
      if (r->status == 200) ++stored;
    }
    swaps = swapper.swaps();
  }
  std::vector<std::string> outside;
  for (const auto& entry : stdfs::directory_iterator(outside_.path())) {
    if (entry.path().filename() != "secret.mp3") outside.push_back(entry.path().filename());
  }
  EXPECT_TRUE(outside.empty()) << outside.size() << " files outside, first " << outside.front();
  EXPECT_GT(stored, 0);
  EXPECT_GT(swaps, 0u);
}

// Named temporaries of uploads whose process is gone are removed when the service starts;
// those of a running process, names of earlier forms and other hidden files stay.
TEST_F(TransferServer, AStartSweepsTheTemporariesOfGoneWriters) {
  const pid_t gone = test_support::gone_process();
  const std::string dead =
      std::string(fs::kTempPrefix) + std::to_string(gone) + "-0123456789abcdef";
  const std::string alive =
      std::string(fs::kTempPrefix) + std::to_string(::getppid()) + "-0123456789abcdef";
  const std::vector<std::string> kept = {alive, ".vedided-upload-" + std::to_string(gone) + "-0",
                                         ".vedided-upload-notes"};
  put(root_ / dead, "partial");
  for (const std::string& name : kept) put(root_ / name, "kept");
  auto next = std::make_shared<WifiRuntime>(*runtime_);
  next->running = std::make_shared<RunFlag>();
  TransferServerConfig any = config_;
  std::thread next_server;
  start(next, any, next_server);
  next->running->stop();
  next_server.join();
  EXPECT_FALSE(stdfs::exists(root_ / dead));
  for (const std::string& name : kept) EXPECT_TRUE(stdfs::exists(root_ / name)) << name;
}

// While a body arrives the upload holds its temporary, and not the root folder.
TEST_F(TransferServer, WhileABodyArrivesOnlyItsTemporaryIsHeld) {
  const int before = descriptors_at(root_.string());
  const int fd = connect_raw();
  ASSERT_TRUE(send_all(fd,
                       "POST /upload/x.mp3 HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n"
                       "Connection: close\r\n\r\nhalf"));
  // An unnamed file of the root shows as "{root}/#{inode} (deleted)". The server opens the root
  // folder to make the temporary and closes it once that exists, so the wait is for both: one
  // temporary held and the root's count back where it was.
  const auto temporaries = [&] { return descriptors_at(root_.string() + "/#", true); };
  EXPECT_TRUE(test_support::eventually([&] {
    return temporaries() == 1 && descriptors_at(root_.string()) == before;
  })) << temporaries()
      << " temporaries, " << descriptors_at(root_.string()) << " at the root, " << before
      << " before";
  ASSERT_TRUE(send_all(fd, std::string(96, 'x')));
  EXPECT_EQ(status_line(read_all(fd)), "HTTP/1.1 200 OK");
  ::close(fd);
  EXPECT_EQ(slurp(root_ / "x.mp3"), "half" + std::string(96, 'x'));
}

// A body that the disk does not take whole (here the file size limit) is answered as the
// handler answers a failed write, with its line; nothing of it remains.
TEST_F(TransferServer, ABodyTheDiskRefusesIsAFailedWrite) {
  put(root_ / "a.mp3", "old");
  const std::vector<std::string> before = tree(root_);
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 500;
  test_support::LogCapture log;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto reply = client().Post("/upload/a.mp3", std::string(900, 'n'), "audio/mpeg");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 500);
  EXPECT_EQ(reply->body, std::strerror(EFBIG));
  EXPECT_EQ(log.lines().back(), "[Vedided] ❌ 文件写入失败: " + (root_ / "a.mp3").string() +
                                    ", 错误: " + std::strerror(EFBIG));
  EXPECT_EQ(slurp(root_ / "a.mp3"), "old");
  EXPECT_EQ(tree(root_), before);
}

// The review's hostile phone: at the usual descriptor limit of 1024, which the server keeps, one
// address holds 2,000 connections (idle keep-alive ones, heads and upload bodies that trickle).
// A phone at another address is still answered, and the rest of the program still has its
// descriptors. The server runs in a child of its own with the lowered limit; the peers come from
// two loopback addresses of a private network namespace.
TEST(TransferServerUnderFlood, OneAddressCannotTakeTheServiceDown) {
  constexpr int kHostile = 2000;
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max < kHostile + 200) {
    GTEST_SKIP() << "the hard descriptor limit " << limit.rlim_max << " is below the peers' need";
  }
  const std::string not_run = test_support::in_private_network([&] {
    limit.rlim_cur = limit.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);  // for the peers' side
    TempDir library;
    put(library.path() / "a.mp3", "audio");
    int to_server[2], from_server[2];
    ASSERT_EQ(::pipe2(to_server, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(from_server, O_CLOEXEC), 0);
    const pid_t server = ::fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
      // The server's side: told "c" it checks the program's own descriptor needs, "q" it stops.
      const rlimit usual{1024, 1024};
      if (::setrlimit(RLIMIT_NOFILE, &usual) != 0) ::_exit(2);
      auto runtime = std::make_shared<WifiRuntime>();
      runtime->root = stdfs::canonical(library.path());
      runtime->peers = std::make_shared<Locked<PeerCache>>();
      runtime->running = std::make_shared<RunFlag>();
      runtime->env = &fs::system_env();
      TransferServerConfig config;
      config.address = "127.0.0.1";
      config.port = 0;
      std::thread serving([&] {
        run_transfer_server(runtime, config, [&](const http_server::HttpServer& server) {
          const std::uint16_t port = server.port();
          (void)!::write(from_server[1], &port, sizeof port);
        });
      });
      char command = 0;
      while (::read(to_server[0], &command, 1) == 1 && command == 'c') {
        // What a command needs: a folder listing and a few hundred files open at once.
        std::vector<int> opened;
        for (int i = 0; i < 500; ++i) {
          const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
          if (fd < 0) break;
          opened.push_back(fd);
        }
        std::error_code ec;
        const bool listed =
            stdfs::directory_iterator(runtime->root, ec) != stdfs::directory_iterator();
        const std::string report =
            std::to_string(opened.size()) + (listed && !ec ? " listed" : " unlisted");
        for (int fd : opened) ::close(fd);
        (void)!::write(from_server[1], report.data(), report.size());
      }
      runtime->running->stop();
      serving.join();
      ::_exit(0);
    }
    std::uint16_t port = 0;
    ASSERT_EQ(::read(from_server[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    auto check_server = [&] {
      EXPECT_EQ(::write(to_server[1], "c", 1), 1);
      char report[64] = {};
      EXPECT_GT(::read(from_server[0], report, sizeof report - 1), 0);
      EXPECT_STREQ(report, "500 listed");
    };
    auto ping_from_elsewhere = [&] {
      test_support::RawClient phone(port, test_support::kPatienceMs, "127.0.0.3");
      ASSERT_TRUE(phone.send(test_support::get_request("/ping")));
      auto pong = phone.read_response();
      ASSERT_TRUE(pong);
      EXPECT_EQ(pong->body, "pong");
    };

    std::vector<std::unique_ptr<test_support::RawClient>> hostile;
    for (int i = 0; i < kHostile; ++i) {
      hostile.push_back(std::make_unique<test_support::RawClient>(port, 30000, "127.0.0.2"));
      ASSERT_TRUE(hostile.back()->connected()) << i;
      switch (i % 3) {
        case 0:  // keep-alive, idle after one /ping
          if (hostile.back()->send(test_support::get_request("/ping"))) {
            (void)hostile.back()->read_response();
          }
          break;
        case 1:  // a head that trickles
          (void)hostile.back()->send("GET /pi");
          break;
        case 2:  // an upload body that trickles
          (void)hostile.back()->send("POST /upload/t" + std::to_string(i) +
                                     ".mp3 HTTP/1.1\r\nHost: x\r\nContent-Length: 900\r\n\r\nab");
          break;
      }
      if (i % 500 == 499) {
        ping_from_elsewhere();
        check_server();
      }
    }
    ping_from_elsewhere();
    check_server();
    hostile.clear();
    EXPECT_EQ(::write(to_server[1], "q", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(server, &status, 0), server);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  });
  if (!not_run.empty()) GTEST_SKIP() << not_run;
}

}  // namespace
}  // namespace vedided::wifi
