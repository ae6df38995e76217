// Pushing a file to a fake phone: the raw request (target, length, headers, bytes), the statuses,
// and the failures that open no connection.
#include "wifi_transfer/push.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "test_support/fake_service.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace vedided::wifi {
namespace {

using test_support::FakeService;
using test_support::RawResponder;
using test_support::TempDir;

// Sends real files with send_file_to_device to servers on the loopback address, then checks what
// arrived and which Status came back. FakeService records each request's target and headers, while
// the fixture's handler answers with a chosen status and keeps the bodies. serve() comes before
// the first send because it registers that handler and starts the server. Three error texts are
// told apart: "read file failed" for the local file, "upload request failed" for a bad address or
// no usable reply, and "upload failed" for a refusing status.
class Push : public ::testing::Test {
 protected:
  void serve(int status) {
    // The recorder runs before the body is read: the handler keeps the bodies.
    phone_.server().Post(R"(/upload/.*)",
                         [this, status](const httplib::Request& req, httplib::Response& r) {
                           // httplib runs handlers on its own worker threads, so uploads that
                           // overlap would push into bodies_ at the same time without this lock.
                           std::lock_guard<std::mutex> lock(mutex_);
                           bodies_.push_back(req.body);
                           r.status = status;
                           r.set_content("stored", "text/plain");
                         });
    phone_.start();
  }
  std::string file(const std::string& name, const std::string& bytes) {
    test_support::put(dir_.path() / name, bytes);
    return (dir_.path() / name).string();
  }
  TempDir dir_;
  std::mutex mutex_;
  std::vector<std::string> bodies_;
  // Declared last so that it is destroyed first: its handler captures this and uses mutex_ and
  // bodies_, which must outlive it.
  FakeService phone_;
};

TEST_F(Push, SendsTheBytesWithTheirLengthAndNoHeadersOfItsOwn) {
  serve(200);
  // 3 MiB plus 17 is 3,145,745 bytes, no multiple of a usual block size, so a short last piece has
  // to arrive too.
  std::string bytes(3 * 1024 * 1024 + 17, '\0');
  // i * 7 alone repeats every 256 bytes, and swapped 4096-byte blocks would look the same. Adding
  // i / 4093 shifts the pattern: byte 0 is 0, while byte 4096 is 28672 + 1, which is 1 as a char.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4093);
  ASSERT_TRUE(
      send_file_to_device("127.0.0.1", phone_.port(), file("x.mp3", bytes), "Music\\a b.mp3"));
  // An empty file is still posted, with a length of 0 and an empty body.
  ASSERT_TRUE(send_file_to_device("127.0.0.1", phone_.port(), file("e.lrc", ""), "/歌.lrc"));

  const auto requests = phone_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  // The backslash is turned into a slash before encoding, hence %2F and not %5C; the space becomes
  // %20, not a plus sign.
  EXPECT_EQ(requests[0].path, "/upload/Music%2Fa%20b.mp3");
  EXPECT_EQ(requests[0].header("Content-Length"), std::to_string(bytes.size()));
  ASSERT_EQ(bodies_.size(), 2u);
  EXPECT_EQ(bodies_[0].size(), bytes.size());
  EXPECT_TRUE(bodies_[0] == bytes);
  // A leading slash is kept and encoded, and the one character 歌 becomes its three UTF-8 bytes E6
  // AD 8C.
  EXPECT_EQ(requests[1].path, "/upload/%2F%E6%AD%8C.lrc");
  EXPECT_EQ(requests[1].header("Content-Length"), "0");
  EXPECT_EQ(bodies_[1], "");
  for (const auto& r : requests) {
    for (const char* absent : {"Content-Type", "Expect", "Transfer-Encoding", "Accept"}) {
      EXPECT_EQ(r.header_count(absent), 0u) << absent;
    }
  }
}

TEST(PushStatus, AnyTwoHundredIsStoredAndOthersFail) {
  TempDir dir;
  test_support::put(dir.path() / "a.mp3", "abc");
  struct Case {
    int status;
    const char* error;  // empty: success
  } cases[] = {{201, ""},
               {204, ""},
               {500, "upload failed: 500 Internal Server Error"},
               {413, "upload failed: 413 Payload Too Large"}};
  for (const Case& c : cases) {
    FakeService phone;
    phone.server().Post(R"(/upload/.*)", [&](const httplib::Request&, httplib::Response& r) {
      // No reply body is set, so the expected error text rests on the status code and its standard
      // reason phrase.
      r.status = c.status;
    });
    phone.start();
    Status s = send_file_to_device("127.0.0.1", phone.port(), (dir.path() / "a.mp3").string(), "a");
    if (*c.error == '\0') {
      EXPECT_TRUE(s) << c.status << " " << s.error();
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error(), c.error);
    }
  }
}

TEST(PushFailures, NothingIsSentForAMissingFileABadAddressOrAFifo) {
  TempDir dir;
  test_support::put(dir.path() / "a.mp3", "abc");
  // A plain open of a FIFO for reading waits until a writer appears, and none does here, so a
  // sender that opened it that way would hang.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  // A live listener is needed for the final count of 0 to mean something: a connection made too
  // early would be counted here.
  RawResponder phone("");
  struct Case {
    std::string ip;
    std::string path;
    std::string error;
  } cases[] = {
      {"127.0.0.1", (dir.path() / "gone.mp3").string(),
       "read file failed: No such file or directory"},
      {"127.0.0.1", (dir.path() / "fifo").string(), "read file failed: Not a regular file (FIFO)"},
      {"127.0.0.1", dir.path().string(), "read file failed: Is a directory"},
      {"a b", (dir.path() / "a.mp3").string(),
       "upload request failed: invalid device address \"a b\""},
      {"::1", (dir.path() / "a.mp3").string(),
       "upload request failed: invalid device address \"::1\""},
  };
  for (const Case& c : cases) {
    Status s = send_file_to_device(c.ip, phone.port(), c.path, "a.mp3");
    ASSERT_FALSE(s) << c.path;
    EXPECT_EQ(s.error(), c.error);
  }
  EXPECT_EQ(phone.connections(), 0);
}

TEST(PushFailures, NoListenerAndADroppedConnectionAreRequestFailures) {
  TempDir dir;
  test_support::put(dir.path() / "a.mp3", std::string(1 << 20, 'a'));
  // The port of a listener that has just gone out of scope, so that nothing answers on it when the
  // file is sent.
  std::uint16_t closed_port;
  {
    RawResponder gone("");
    closed_port = gone.port();
  }
  Status s = send_file_to_device("127.0.0.1", closed_port, (dir.path() / "a.mp3").string(), "a");
  ASSERT_FALSE(s);
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // system's own wording open.
  EXPECT_EQ(s.error().rfind("upload request failed: ", 0), 0u) << s.error();

  // Answers and hangs up at once, before the body is taken.
  RawResponder rude("HTTP/1.1 garbage\r\n");
  s = send_file_to_device("127.0.0.1", rude.port(), (dir.path() / "a.mp3").string(), "a");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().rfind("upload request failed: ", 0), 0u) << s.error();
}

}  // namespace
}  // namespace vedided::wifi
