// The test host's HTTP side: the token is judged on the request head before any body is read,
// connections are bounded, and HEAD answers carry no body.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "test_support/files.h"
#include "test_support/raw_client.h"
#include "test_support/temp_dir.h"

extern char** environ;

namespace vedided::testhost {
namespace {

using test_support::RawClient;

// The program with a fresh config home and a library of one file, ended when the object goes
// (its standard input closes).
class RunningHost {
 public:
  RunningHost() {
    library_ = temp_.path() / "lib";
    test_support::put(library_ / "a.mp3", "0123456789");
    int out[2], in[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string config = (temp_.path() / "config").string();
    const std::string root = library_.string();
    std::vector<const char*> argv = {
        VEDIDED_TESTHOST_PROGRAM, "--config-home", config.c_str(), "--library-root", root.c_str(),
        "--exit-with-stdin",      nullptr};
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv.data()), environ) !=
        0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    // The ready line: "VEDIDED_TESTHOST http://127.0.0.1:PORT/?token=T".
    std::FILE* lines = ::fdopen(out[0], "r");
    char buf[512];
    if (lines != nullptr && std::fgets(buf, sizeof buf, lines) != nullptr) {
      std::smatch m;
      std::string line(buf);
      if (std::regex_search(line, m, std::regex(R"(127\.0\.0\.1:([0-9]+)/\?token=([0-9a-f]+))"))) {
        port_ = static_cast<uint16_t>(std::stoi(m[1]));
        token_ = m[2];
      }
    }
    stdout_ = lines;
  }
  ~RunningHost() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (stdout_ != nullptr) std::fclose(stdout_);
  }

  uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  std::string file() const { return (library_ / "a.mp3").string(); }

 private:
  test_support::TempDir temp_;
  std::filesystem::path library_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::FILE* stdout_ = nullptr;
  uint16_t port_ = 0;
  std::string token_;
};

class TestHostBridge : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(host_.port(), 0) << "the test host did not start"; }
  RunningHost host_;
};

TEST_F(TestHostBridge, ATokenlessHeadIsRefusedBeforeItsBodyIsRead) {
  RawClient client(host_.port());
  // 59 MiB announced, not one byte sent: the answer must not wait for them.
  ASSERT_TRUE(
      client.send("POST /bridge/invoke HTTP/1.1\r\nHost: x\r\n"
                  "Content-Length: 61865984\r\n\r\n"));
  auto r = client.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status(), 403);
  EXPECT_EQ(r->body, "missing or wrong token");
  EXPECT_TRUE(client.peer_closed());

  RawClient wrong(host_.port());
  ASSERT_TRUE(wrong.send("GET /?token=" + std::string(host_.token().size(), '0') +
                         " HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto refused = wrong.read_response();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status(), 403);
}

TEST_F(TestHostBridge, HeadAnswersCarryTheGetHeadAndNoBody) {
  const std::string target =
      "/scheme/music/?path=" + test_support::encode_path(host_.file()) + "&token=" + host_.token();
  const struct {
    std::string range;
    std::string length;
    std::string body;
  } cases[] = {{"", "10", "0123456789"}, {"Range: bytes=2-4\r\n", "3", "234"}};
  for (const auto& c : cases) {
    RawClient client(host_.port());
    // A HEAD, then a GET on the same connection: body bytes after the HEAD's head would be read
    // as the start of the GET's answer.
    ASSERT_TRUE(client.send("HEAD " + target + " HTTP/1.1\r\nHost: x\r\n" + c.range + "\r\n" +
                            "GET " + target + " HTTP/1.1\r\nHost: x\r\n" + c.range + "\r\n"));
    auto head = client.read_response(/*head_only=*/true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->header("Content-Length"), c.length);
    auto get = client.read_response();
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status_line.substr(0, 9), "HTTP/1.1 ") << get->status_line;
    EXPECT_EQ(get->body, c.body);
  }
}

// At the bound, a new connection closes the one idle longest; with every connection busy (event
// streams here), it is answered 503 and closed at once.
TEST_F(TestHostBridge, ConnectionsBeyondTheBoundMakeRoomOrAreRefused) {
  constexpr int kBound = 64;
  // The server's stall window, which the bridge keeps. A connection that has moved nothing is too
  // young to be judged for the first quarter of it, and is not closed to make room meanwhile.
  constexpr auto kStallWindow = std::chrono::seconds(3);
  const std::string page = "GET /?token=" + host_.token() + " HTTP/1.1\r\nHost: x\r\n\r\n";
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < kBound; ++i) {
    idle.push_back(std::make_unique<RawClient>(host_.port()));
    ASSERT_TRUE(idle.back()->connected());
  }
  // Until the idle connections are old enough to judge: a whole window, so that a server slow to
  // accept them on a loaded machine has had them past its quarter too.
  std::this_thread::sleep_for(kStallWindow);
  RawClient extra(host_.port());
  EXPECT_TRUE(idle.front()->peer_closed());
  ASSERT_TRUE(extra.send(page));
  auto served = extra.read_response();
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status(), 200);
  idle.clear();

  std::vector<std::unique_ptr<RawClient>> streams;
  for (int i = 0; i < kBound; ++i) {
    streams.push_back(std::make_unique<RawClient>(host_.port()));
    ASSERT_TRUE(streams.back()->send("GET /bridge/events?client=c" + std::to_string(i) +
                                     "&token=" + host_.token() + " HTTP/1.1\r\nHost: x\r\n\r\n"))
        << i;
    auto head = streams.back()->read_response(/*head_only=*/true);
    ASSERT_TRUE(head) << i;
    EXPECT_EQ(head->header("Content-Type"), "text/event-stream");
    std::string hello;
    ASSERT_TRUE(streams.back()->read_bytes(std::string("event: hello\ndata: 0\n\n").size(), hello));
    EXPECT_EQ(hello, "event: hello\ndata: 0\n\n");
  }
  RawClient refused(host_.port());
  auto r = refused.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status(), 503);
  EXPECT_TRUE(refused.peer_closed());
}

}  // namespace
}  // namespace vedided::testhost
