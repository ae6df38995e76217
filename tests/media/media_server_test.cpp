/*
 * Runs the media server on a real port and compares its replies and log lines with exact expected
 * text. The fixture starts a server for each test over a fresh library folder; a test builds a
 * target from the run's secret and an encoded path, sends it through a raw client, then checks
 * head, body and captured diagnostics. Later tests keep several connections open at once, crowd
 * the port, clear the running flag, stop the server, or swap folders for links while requests are
 * under way. The last two tests do without the fixture and start their own server, one of them
 * through start_media_server.
 */
#include "shell/media/media_server.h"

#include <poll.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "library_fixture.h"
#include "test_support/link_swapper.h"
#include "test_support/log_capture.h"
#include "test_support/raw_client.h"
#include "test_support/temp_dir.h"

namespace vedided::media {
namespace {

using test::Library;
using test::pattern_bytes;
using test_support::encode_path;
using test_support::get_request;
using test_support::RawClient;
using test_support::RawResponse;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kOrigin = "http://127.0.0.1:4173";

// The run of headers that follows Content-Length when a file is served, in wire order. Callers put
// the status line and lengths before it and the Date line after it, then compare the whole head as
// one string, so order, spacing and letter case all count.
std::string common_headers(const std::string& mime) {
  return std::string("Access-Control-Allow-Origin: ") + kOrigin +
         "\r\nAccess-Control-Expose-Headers: Content-Range,Accept-Ranges,Content-Length"
         "\r\nAccept-Ranges: bytes\r\nContent-Type: " +
         mime + "\r\n";
}

// Googletest builds a new fixture object for each test, so files, log lines, port and secret are
// not carried over from one test to the next.
class MediaServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An atomic cannot be copied, so the server works on running_ itself: a test that clears the
    // flag later is seen by the server already running.
    MediaServerContext context{lib_.provider(), running_, kOrigin};
    auto server = MediaServer::start(std::move(context));
    // A fatal failure in SetUp makes googletest skip the test body, so no test goes on to use an
    // empty server_.
    ASSERT_TRUE(server.ok()) << server.error();
    server_ = std::move(server).value();
  }

  // `rest` under the run's secret, as the page asks for it.
  std::string at(const std::string& rest) { return "/" + server_->endpoint().secret + rest; }
  // Takes a name relative to the library root and sends the absolute path, percent-encoded. The
  // file need not exist, and the name may climb out with "..", which the refusal tests rely on.
  std::string music_target(const std::string& name) {
    return at("/music?path=" + encode_path(lib_.path(name)));
  }

  // One request on a fresh connection.
  RawResponse get(const std::string& target, const std::string& headers = "") {
    RawClient client(server_->port());
    // EXPECT and not ASSERT, because ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_TRUE(client.send(get_request(target, headers)));
    auto r = client.read_response();
    EXPECT_TRUE(r.has_value()) << target;
    // With no reply, a made-up response with status text 000 is returned, so the caller's own
    // comparisons fail too and nothing reads an empty optional.
    return r.value_or(RawResponse{"", "HTTP/1.1 000 none", {}, ""});
  }

  std::vector<std::string> log() { return log_.lines(); }
  void clear_log() { log_.clear(); }

  // Members are destroyed in reverse order, so server_ must stay last: the provider holds a
  // pointer to lib_ and the server uses running_, and both have to outlive it.
  Library lib_;
  std::atomic<bool> running_{true};
  test_support::LogCapture log_;
  std::unique_ptr<MediaServer> server_;
};

TEST_F(MediaServerTest, WholeFileHasExactHeadAndBody) {
  RawResponse r = get(music_target("song.mp3"));
  EXPECT_EQ(r.head_without_date(), "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n" +
                                       common_headers("audio/mpeg") + "Date: <date>\r\n\r\n");
  EXPECT_EQ(r.body, pattern_bytes(1000));
  std::string p = lib_.path("song.mp3");
  // ElementsAre also fixes the count and the order: the path check comes first, then the serving
  // line, and no third line may appear.
  EXPECT_THAT(log(),
              ElementsAre("[music-server] Path check: exists=true, is_file=true, path='" + p + "'",
                          "[music-server] Serving file '" + p +
                              "' with mime 'audio/mpeg' (size: 1000 bytes)"));
}

TEST_F(MediaServerTest, SingleRangeHasExactHeadAndBytes) {
  // The header name is in lower case here and capitalised in the range table below, so both
  // spellings have to be recognised.
  RawResponse r = get(music_target("song.mp3"), "range: bytes=100-199\r\n");
  EXPECT_EQ(r.head_without_date(),
            "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 100-199/1000\r\n"
            "Content-Length: 100\r\n" +
                common_headers("audio/mpeg") + "Date: <date>\r\n\r\n");
  // Both ends of a range are inclusive, so 100-199 is 100 bytes starting at offset 100.
  EXPECT_EQ(r.body, pattern_bytes(1000).substr(100, 100));
}

TEST_F(MediaServerTest, RangeTableOnTheWire) {
  // Offset and length say which slice of the 1000-byte pattern must come back. A missing start
  // counts as 0, so "-499" gives bytes 0 to 499, 500 in all, and not the last 499. An end beyond
  // the file is cut to 999. A start equal to the size, or a number too large for 64 bits, drops
  // the range and gives the whole file with 200.
  struct Case {
    std::string range;
    int status;
    std::string content_range;  // empty: none
    size_t offset, length;
  } cases[] = {
      {"bytes=0-", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=-499", 206, "bytes 0-499/1000", 0, 500},
      {"bytes=900-5000", 206, "bytes 900-999/1000", 900, 100},
      {"bytes=0-1,5-6", 200, "", 0, 1000},  // rejected: whole file, never 416
      {"bytes=1000-", 200, "", 0, 1000},
      {"bytes=0-99999999999999999999", 200, "", 0, 1000},
  };
  const std::string bytes = pattern_bytes(1000);
  for (const auto& c : cases) {
    RawResponse r = get(music_target("song.mp3"), "Range: " + c.range + "\r\n");
    EXPECT_EQ(r.status(), c.status) << c.range;
    // A missing header reads as the empty string, which is what the rows answered with 200 expect:
    // they must carry no Content-Range.
    EXPECT_EQ(r.header("Content-Range").value_or(""), c.content_range) << c.range;
    EXPECT_EQ(r.header("Content-Length"), std::to_string(c.length)) << c.range;
    EXPECT_EQ(r.body, bytes.substr(c.offset, c.length)) << c.range;
  }
}

TEST_F(MediaServerTest, UnroutedRequestsGetABare404) {
  const std::string target = music_target("song.mp3");
  // These targets all hold the right secret, so method or route alone causes the 404. The expected
  // head therefore has no "Connection: close", unlike the 404 for a request without the secret.
  const std::string requests[] = {
      "HEAD " + target + " HTTP/1.1\r\n\r\n",
      "OPTIONS " + target + " HTTP/1.1\r\nOrigin: " + kOrigin + "\r\n\r\n",
      "POST " + target + " HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
      "GET " + at("/") + " HTTP/1.1\r\n\r\n",
      "GET " + at("/mus?path=x") + " HTTP/1.1\r\n\r\n",
  };
  for (const auto& request : requests) {
    RawClient client(server_->port());
    ASSERT_TRUE(client.send(request));
    auto r = client.read_response();
    ASSERT_TRUE(r) << request;
    EXPECT_EQ(r->head_without_date(),
              "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nDate: <date>\r\n\r\n")
        << request;
  }
  // A request that matches no route must end before the path check, which would have logged a
  // line.
  EXPECT_TRUE(log().empty());
}

TEST_F(MediaServerTest, RouteIsAPlainPrefixTest) {
  // Both paths merely begin with "/music", and whatever follows that prefix is ignored: the file
  // comes from the query alone. "/mus" in the test above is too short to match.
  for (const char* prefix : {"/musical", "/music/x"}) {
    RawResponse r = get(at(prefix + ("?path=" + encode_path(lib_.path("song.mp3")))));
    EXPECT_EQ(r.status(), 200) << prefix;
    EXPECT_EQ(r.body.size(), 1000u);
  }
}

TEST_F(MediaServerTest, QueryDecodingPicksTheFile) {
  // In the last row ".." and a link are both resolved before the root check: sub/../link-in.mp3
  // ends at song.mp3 inside the library, so its 1000 bytes are served.
  struct Case {
    std::string query;
    std::string body;
  } cases[] = {
      {"path=" + encode_path(lib_.path("a.wav")) + "&path=" + encode_path(lib_.path("b.wav")),
       "second"},                                                             // the later pair wins
      {"x=1&p%61th=" + encode_path(lib_.path("a.wav")), "first"},             // keys are decoded
      {"path=" + lib_.path("a+b.flac"), pattern_bytes(300, 3)},               // '+' stays '+'
      {"path=" + encode_path(lib_.path("a+b.flac")), pattern_bytes(300, 3)},  // %2B
      {"path=" + lib_.path("%zz.ogg"), pattern_bytes(200, 5)},                // %zz stays
      {"path=" + encode_path(lib_.path("sub/../link-in.mp3")), pattern_bytes(1000)},
  };
  for (const auto& c : cases) {
    RawResponse r = get(at("/music?" + c.query));
    EXPECT_EQ(r.status(), 200) << c.query;
    EXPECT_EQ(r.body, c.body) << c.query;
  }
}

TEST_F(MediaServerTest, RefusalsHavePlainHeadsAndOneDiagnostic) {
  const std::string secret = (lib_.outside() / "secret.mp3").string();
  // A key without "=" counts as missing and gives 400, while "path=" is an empty path that fails
  // later with 404. The "%00.txt" row ends an existing name with an encoded zero byte; cutting the
  // path there would serve song.mp3. For link-out.mp3 the log names the requested path, not the
  // link's target.
  struct Case {
    std::string target;
    int status;
    std::string last_log;  // substring of the last diagnostic line
  } cases[] = {
      {at("/music"), 400, "Missing path parameter in request: /music"},
      {at("/music?x=1"), 400, "Missing path parameter in request: /music?x=1"},
      {at("/music?path"), 400, "Missing path parameter in request: /music?path"},
      {at("/music?path="), 404, "Failed to canonicalize path '': "},
      {music_target("missing.mp3"), 404, "Failed to canonicalize path '"},
      {music_target("song.mp3") + "%00.txt", 404, "Failed to canonicalize path '"},
      {music_target("sub"), 404, "Failed to open file '" + lib_.path("sub") + "': "},
      {music_target("pipe.mp3"), 404, "Failed to open file '" + lib_.path("pipe.mp3") + "': "},
      {at("/music?path=" + encode_path(secret)), 403,
       "Path '" + secret + "' is outside library root '" + lib_.root().string() + "'"},
      {music_target("link-out.mp3"), 403,
       "Path '" + lib_.path("link-out.mp3") + "' is outside library root '"},
      {music_target("sub/../../outside/secret.mp3"), 403, "is outside library root"},
  };
  for (const auto& c : cases) {
    // Emptied for each row, so that the last line read below belongs to this request and not to an
    // earlier one.
    clear_log();
    RawResponse r = get(c.target);
    // A refusal from the music route has a Content-Type line and leaves the connection open, which
    // sets it apart from the bare 404 of an unknown route.
    EXPECT_EQ(r.head_without_date(),
              "HTTP/1.1 " + std::to_string(c.status) +
                  (c.status == 400   ? " Bad Request"
                   : c.status == 403 ? " Forbidden"
                                     : " Not Found") +
                  "\r\nContent-Type: text/plain\r\nContent-Length: 0\r\nDate: <date>\r\n\r\n")
        << c.target;
    auto lines = log();
    ASSERT_FALSE(lines.empty()) << c.target;
    EXPECT_THAT(lines.back(), HasSubstr(c.last_log)) << c.target;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(lines.back().rfind("[music-server] ", 0), 0u);
    // The secret is part of the request path, so a line that quoted the raw target would reveal
    // it. The 400 lines, for instance, show "/music" without the segment before it.
    for (const std::string& line : lines) {
      EXPECT_THAT(line, ::testing::Not(HasSubstr(server_->endpoint().secret)));
    }
  }
}

// Whatever a request asks for, without the run's secret as its path's first segment it gets a
// bare 404, not a byte or a line about the library, and its connection closes; the same file
// with the secret is served.
TEST_F(MediaServerTest, RequestsWithoutTheRunsSecretGetABare404AndClose) {
  const std::string secret = server_->endpoint().secret;
  ASSERT_EQ(secret.size(), 32u);
  std::string wrong = secret;
  // Changes the last of the 32 characters whatever it is, so the wrong secret has the right length
  // and differs in one place, which a comparison of only the first part would miss.
  wrong[31] = wrong[31] == '0' ? '1' : '0';
  const std::string query = "/music?path=" + encode_path(lib_.path("song.mp3"));
  // In turn: no secret, one wrong character, one too many, one too few, the secret with nothing
  // after it, an empty segment before it, another segment before it, and a full URL in place of a
  // path.
  const std::string targets[] = {
      query,
      "/" + wrong + query,
      "/" + secret + "x" + query,
      "/" + secret.substr(0, 31) + query,
      "/" + secret,
      "//" + secret + query,
      "/x/" + secret + query,
      "http://127.0.0.1/" + secret + query,
  };
  for (const std::string& target : targets) {
    RawClient client(server_->port());
    ASSERT_TRUE(client.send(get_request(target)));
    auto r = client.read_response();
    ASSERT_TRUE(r) << target;
    EXPECT_EQ(r->head_without_date(),
              "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n"
              "Date: <date>\r\n\r\n")
        << target;
    EXPECT_TRUE(client.peer_closed()) << target;
  }
  // Has to come before the next request, which carries the secret and does write log lines.
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(get(at(query)).body, pattern_bytes(1000));
  // Two runs draw two secrets.
  std::atomic<bool> running{true};
  // Declared after its flag, so this second server is destroyed before the flag it uses.
  auto other = MediaServer::start({lib_.provider(), running, kOrigin});
  ASSERT_TRUE(other.ok()) << other.error();
  EXPECT_NE((*other)->endpoint().secret, secret);
}

TEST_F(MediaServerTest, PathCheckLineReportsTheRequestedPath) {
  get(music_target("sub"));
  get(at("/music?path=" + encode_path(lib_.path("nothing"))));
  auto lines = log();
  // Two lines for each request: the path check and then the reason for the refusal. The second
  // request's path check is therefore at index 2.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "[music-server] Path check: exists=true, is_file=false, path='" +
                          lib_.path("sub") + "'");
  EXPECT_EQ(lines[2], "[music-server] Path check: exists=false, is_file=false, path='" +
                          lib_.path("nothing") + "'");
}

TEST_F(MediaServerTest, ControlCharactersInThePathCannotForgeALine) {
  // Once decoded, the name holds a real newline and carriage return with text between them that
  // looks like a genuine log line.
  const std::string p = lib_.path("x") + "\n[music-server] Serving file '/etc/passwd'\r";
  RawResponse r = get(at("/music?path=" + encode_path(p)));
  EXPECT_EQ(r.status(), 404);
  auto lines = log();
  ASSERT_EQ(lines.size(), 2u);
  // The log must show each control character as a backslash and a letter, which keeps the false
  // message inside the quoted path of one line.
  const std::string shown = lib_.path("x") + "\\n[music-server] Serving file '/etc/passwd'\\r";
  EXPECT_EQ(lines[0],
            "[music-server] Path check: exists=false, is_file=false, path='" + shown + "'");
  EXPECT_THAT(lines[1], HasSubstr("Failed to canonicalize path '" + shown + "': "));
}

TEST_F(MediaServerTest, UnsetRootRefusesEveryFile) {
  // Set after the server has started, so the refusal also shows that the root is asked for later
  // and not fixed at start.
  lib_.unset = true;
  RawResponse r = get(music_target("song.mp3"));
  EXPECT_EQ(r.status(), 403);
  EXPECT_EQ(log().back(), "[music-server] Library root not set");
}

TEST_F(MediaServerTest, FifoAndDirectoryNeverHoldUpTheServer) {
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here. The song
  // request in each round shows that the server still answers after the FIFO and the directory.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(get(music_target("pipe.mp3")).status(), 404);
    EXPECT_EQ(get(music_target("sub")).status(), 404);
    EXPECT_EQ(get(music_target("song.mp3")).status(), 200);
  }
}

TEST_F(MediaServerTest, IdleKeepAliveConnectionsDoNotBlockOthers) {
  RawClient idle(server_->port());  // connected, says nothing
  RawClient partial(server_->port());
  // The blank line that ends the head is held back, so the server has to keep this half request
  // while it serves the others.
  ASSERT_TRUE(partial.send("GET " + music_target("a.wav") + " HTTP/1.1\r\nHost: x\r\n"));
  RawClient served_before(server_->port());
  ASSERT_TRUE(served_before.send(get_request(music_target("a.wav"))));
  ASSERT_TRUE(served_before.read_response());  // and now it stays open, idle

  RawClient second(server_->port());
  ASSERT_TRUE(second.send(get_request(music_target("b.wav"))));
  auto r = second.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "second");

  // The waiting connections are still good for their own requests.
  ASSERT_TRUE(partial.send("Range: bytes=1-2\r\n\r\n"));
  auto p = partial.read_response();
  ASSERT_TRUE(p);
  // Bytes 1 to 2 of "first" are "ir", so the Range header sent later was joined to the request
  // begun earlier.
  EXPECT_EQ(p->body, "ir");
  ASSERT_TRUE(served_before.send(get_request(music_target("b.wav"))));
  auto again = served_before.read_response();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, "second");
  ASSERT_TRUE(idle.send(get_request(music_target("a.wav"))));
  auto late = idle.read_response();
  ASSERT_TRUE(late);
  EXPECT_EQ(late->body, "first");
}

// A page leaves connections open after its requests: more of them than the bound are all served,
// the one idle longest closing each time to make room.
TEST_F(MediaServerTest, ThePagesOwnRequestsAreNeverRefused) {
  // Owning the clients here keeps their connections open; a client local to the loop would close
  // each round and the bound would never be reached.
  std::vector<std::unique_ptr<RawClient>> kept;
  for (size_t i = 0; i < kMediaConnections + 8; ++i) {
    kept.push_back(std::make_unique<RawClient>(server_->port()));
    ASSERT_TRUE(kept.back()->send(get_request(music_target("a.wav"))));
    auto r = kept.back()->read_response();
    ASSERT_TRUE(r) << i;
    EXPECT_EQ(r->status(), 200) << i;
  }
  // The first client has been idle longest, so it must be among those closed to make room.
  EXPECT_TRUE(kept.front()->peer_closed());
}

TEST_F(MediaServerTest, AStalledReaderDoesNotBlockOthers) {
  // 32 MiB is far more than socket buffers normally hold, so the server cannot finish this reply
  // while nobody reads it.
  const std::string big = lib_.path("big.mp3");
  { std::ofstream(big, std::ios::binary) << pattern_bytes(32 << 20); }
  RawClient stalled(server_->port());
  ASSERT_TRUE(stalled.send(get_request(music_target("big.mp3"))));  // never reads the answer
  RawClient other(server_->port());
  ASSERT_TRUE(other.send(get_request(music_target("a.wav"))));
  auto r = other.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "first");
}

// 240 connections of this machine, four times the bound, drip their heads or leave the replies
// to their requests unread (small receive buffers), and open again whatever the server closes;
// they do not know the run's secret, as no other process does. The page's range request is
// answered every time, while the page's own stream of a large file, read on meanwhile, comes
// whole and in order: the strangers make room, never the page's stream.
TEST_F(MediaServerTest, ThePagesPlaybackIsAnsweredWhileLocalConnectionsCrowdThePort) {
  constexpr size_t kBig = 32u << 20;
  constexpr size_t kPiece = 1u << 20;
  const std::string big = lib_.path("big.mp3");
  const std::string big_bytes = pattern_bytes(kBig);
  { std::ofstream(big, std::ios::binary) << big_bytes; }
  RawClient stream(server_->port());
  ASSERT_TRUE(stream.send(get_request(music_target("big.mp3"))));
  // Reads just the head; the body stays in the connection and is taken piece by piece in the loop
  // below.
  auto stream_head = stream.read_response(/*head_only=*/true);
  ASSERT_TRUE(stream_head);
  ASSERT_EQ(stream_head->status(), 200);
  struct Crowding {
    std::unique_ptr<RawClient> client;
    bool drips = false;
  };
  const std::string stranger_target = "/music?path=" + encode_path(big);
  auto open_one = [&](bool drips) {
    // Half the crowd sends the start of a head that never ends, the other half a full request
    // without the secret. The result of send is ignored, since the server may already have closed
    // the connection.
    Crowding c{std::make_unique<RawClient>(server_->port(), 30000, nullptr, 4096), drips};
    (void)c.client->send(drips ? std::string("GET /mus") : get_request(stranger_target));
    return c;
  };
  std::vector<Crowding> crowd;
  for (int i = 0; i < 240; ++i) crowd.push_back(open_one(i % 2 == 0));
  // Closed by the server (an unread reply's bytes may still wait before the end).
  auto closed = [](RawClient& client) {
    // Asks the socket instead of reading from it, because a read would return the waiting bytes
    // before it showed the end. The timeout of 0 means the check never waits.
    pollfd p{client.fd(), POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  };
  const std::string expected = pattern_bytes(1000).substr(100, 200);
  int answered = 0;
  int stream_cut = 0;
  size_t streamed = 0;
  std::uint64_t taken = 0;
  std::string piece;
  // Each round reopens what was closed, adds one byte to each unfinished head, makes one page
  // request and reads 1 MiB of the stream. After 20 rounds 20 MiB have been read and 12 MiB are
  // left for the check after the loop.
  for (int attempt = 0; attempt < 20; ++attempt) {
    for (Crowding& c : crowd) {
      if (closed(*c.client)) {
        ++taken;
        c = open_one(c.drips);
      } else if (c.drips) {
        (void)c.client->send("i");
      }
    }
    RawClient page(server_->port());
    ASSERT_TRUE(page.send(get_request(music_target("song.mp3"), "Range: bytes=100-299\r\n")));
    auto r = page.read_response();
    // Failures are counted and not fatal, so the crowding goes on for all 20 rounds and the total
    // shows how many answers were missed.
    if (r && r->status() == 206 && r->body == expected) ++answered;
    if (stream_cut == 0) {
      if (stream.read_bytes(kPiece, piece) && piece == big_bytes.substr(streamed, kPiece)) {
        streamed += kPiece;
      } else {
        ++stream_cut;
      }
    }
  }
  EXPECT_EQ(answered, 20);
  // If no stranger was ever closed, the bound was never under pressure and the other results would
  // prove nothing.
  EXPECT_GT(taken, 0u);
  ASSERT_EQ(stream_cut, 0) << "the page's stream was cut after " << streamed << " bytes";
  ASSERT_TRUE(stream.read_bytes(kBig - streamed, piece));
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, megabytes long, on
  // failure.
  EXPECT_TRUE(piece == big_bytes.substr(streamed));
}

TEST_F(MediaServerTest, KeepAliveAnswersPipelinedRequestsInOrder) {
  RawClient client(server_->port());
  // A request with a body that is read and dropped, then two more in the same packet.
  ASSERT_TRUE(client.send("GET " + music_target("a.wav") +
                          " HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello" +
                          get_request(music_target("b.wav")) +
                          get_request(music_target("song.mp3"), "Range: bytes=0-0\r\n")));
  auto first = client.read_response();
  auto second = client.read_response();
  auto third = client.read_response();
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->body, "first");
  EXPECT_EQ(second->body, "second");
  EXPECT_EQ(third->status(), 206);
  // The pattern depends on position alone, so the first byte of a 1-byte pattern equals the first
  // byte of the 1000-byte file.
  EXPECT_EQ(third->body, pattern_bytes(1).substr(0, 1));
}

TEST_F(MediaServerTest, ConnectionCloseAndMalformedRequestsClose) {
  {
    RawClient client(server_->port());
    ASSERT_TRUE(client.send(get_request(music_target("a.wav"), "Connection: close\r\n")));
    auto r = client.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "first");
    EXPECT_EQ(r->header("Connection"), "close");
    EXPECT_TRUE(client.peer_closed());
  }
  {
    RawClient client(server_->port());
    ASSERT_TRUE(client.send("NOT A REQUEST\r\n\r\n"));
    auto r = client.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->head_without_date(),
              "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n"
              "Date: <date>\r\n\r\n");
    EXPECT_TRUE(client.peer_closed());
  }
  {
    // No request bodies here: a chunked one stays not implemented.
    RawClient client(server_->port());
    ASSERT_TRUE(client.send("GET " + music_target("a.wav") +
                            " HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n"));
    auto r = client.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->head_without_date(),
              "HTTP/1.1 501 Not Implemented\r\nContent-Length: 0\r\nConnection: close\r\n"
              "Date: <date>\r\n\r\n");
    EXPECT_TRUE(client.peer_closed());
  }
  {
    RawClient client(server_->port());
    // HTTP/1.0 closes after a reply unless the client asks otherwise, so the close is expected
    // here without a Connection header.
    ASSERT_TRUE(client.send("GET " + music_target("a.wav") + " HTTP/1.0\r\n\r\n"));
    auto r = client.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "first");
    EXPECT_TRUE(client.peer_closed());
  }
}

TEST_F(MediaServerTest, ClearedRunningFlagStopsAtTheNextRequest) {
  RawClient idle(server_->port());
  ASSERT_TRUE(idle.send(get_request(music_target("a.wav"))));
  // The full exchange shows that the server has taken on this connection, so its closing below is
  // the server's doing.
  ASSERT_TRUE(idle.read_response());
  running_ = false;  // nothing happens until a request comes

  // This request makes the server notice the cleared flag. It is answered with 500 instead of the
  // file, then the idle connection and the listening port close as well.
  RawClient client(server_->port());
  ASSERT_TRUE(client.send(get_request(music_target("song.mp3"))));
  auto r = client.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->head_without_date(),
            "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n"
            "Date: <date>\r\n\r\n");
  EXPECT_TRUE(client.peer_closed());
  EXPECT_TRUE(idle.peer_closed());
  RawClient refused(server_->port());
  EXPECT_FALSE(refused.connected());
  EXPECT_EQ(refused.connect_errno(), ECONNREFUSED);
}

TEST_F(MediaServerTest, StopClosesThePort) {
  RawClient idle(server_->port());
  // Read before stop, since the port number is needed afterwards to show that new connections are
  // refused.
  uint16_t port = server_->port();
  server_->stop();
  EXPECT_TRUE(idle.peer_closed());
  RawClient refused(port);
  EXPECT_FALSE(refused.connected());
}

// A folder inside the library, or the library root itself, swapped for a link out of it.
TEST_F(MediaServerTest, SwappingAFolderForALinkNeverServesBytesFromOutside) {
  for (const test::SwapCase& c : test::swap_cases(lib_)) {
    const std::string target = music_target(c.file);
    int served = 0, leaked = 0;
    unsigned long swaps = 0;
    {
      // The inner block ends the swapping before the counts are judged and before the next case
      // begins, so the swap count has to be copied out while the swapper still exists.
      test_support::LinkSwapper swapper(c.swapped, lib_.outside());
      RawClient client(server_->port());
      const test_support::RaceRounds rounds(3000);
      for (int i = 0; rounds.go_on(i, served > 0 && swapper.swaps() > 0); ++i) {
        ASSERT_TRUE(client.send(get_request(target)));
        auto r = client.read_response();
        ASSERT_TRUE(r);
        // Refusals are acceptable while the folder is being exchanged; only the body of a 200
        // reply can show a leak.
        if (r->status() != 200) continue;
        ++served;
        // The outside file of the same name holds "secret", so a reply made from it cannot be
        // mistaken for "inside".
        if (r->body != "inside") ++leaked;
      }
      swaps = swapper.swaps();
    }
    EXPECT_EQ(leaked, 0) << c.file;
    // This check and the next keep the test from passing emptily: at least one file was served and
    // at least one swap took place.
    EXPECT_GT(served, 0) << c.file;
    EXPECT_GT(swaps, 0u) << c.file;
  }
}

// The folder above the library exchanged with a link to another tree that holds a library of the
// same names, over and over, while the page asks for a track: not one byte of that tree is served.
TEST(MediaServerRoot, NoSwapAboveTheRootServesBytesFromOutside) {
  namespace sfs = std::filesystem;
  test_support::TempDir temp;
  const sfs::path above = sfs::canonical(temp.path()) / "above";
  const sfs::path elsewhere = sfs::canonical(temp.path()) / "elsewhere";
  const sfs::path root = above / "lib";
  sfs::create_directories(root);
  sfs::create_directories(elsewhere / "lib");
  std::ofstream(root / "track.mp3", std::ios::binary) << "inside";
  std::ofstream(elsewhere / "lib" / "track.mp3", std::ios::binary) << "OUTSIDE";
  // The link sits beside the folder it will be exchanged with. Once they change places,
  // above/lib/track.mp3 leads to the other tree's track, which holds "OUTSIDE".
  const sfs::path link = above.string() + ".swap";
  sfs::create_directory_symlink(elsewhere, link);
  std::atomic<bool> running{true};
  auto server =
      MediaServer::start({[root]() -> std::optional<sfs::path> { return root; }, running, kOrigin});
  ASSERT_TRUE(server.ok()) << server.error();
  const std::string target = "/" + (*server)->endpoint().secret +
                             "/music?path=" + encode_path((root / "track.mp3").string());
  int served = 0, leaked = 0;
  unsigned long swaps = 0;
  {
    test_support::ExchangeSwapper swapper(above, link);
    RawClient client((*server)->port());
    const test_support::RaceRounds rounds(3000);
    for (int i = 0; rounds.go_on(i, served > 0 && swapper.swaps() > 0); ++i) {
      ASSERT_TRUE(client.send(get_request(target)));
      auto r = client.read_response();
      ASSERT_TRUE(r);
      if (r->status() != 200) continue;
      ++served;
      if (r->body != "inside") ++leaked;
    }
    swaps = swapper.swaps();
  }
  (*server)->stop();
  EXPECT_EQ(leaked, 0);
  EXPECT_GT(served, 0);
  EXPECT_GT(swaps, 0u);
}

// A detached server, as the shell starts it; its flag and root outlive the test.
TEST(StartMediaServer, ServesUntilTheFlagIsClearedAndARequestComes) {
  static std::atomic<bool> running{true};
  static Library* lib = new Library();  // kept for the life of the thread
  // This origin differs from the fixture's, so the header checked below must come from the value
  // passed in here.
  auto endpoint = start_media_server({lib->provider(), running, "app://localhost"});
  ASSERT_TRUE(endpoint.ok()) << endpoint.error();
  const uint16_t port = endpoint->port;
  EXPECT_NE(port, 0);
  {
    RawClient client(port);
    ASSERT_TRUE(client.send(
        get_request("/" + endpoint->secret + "/music?path=" + encode_path(lib->path("a.wav")))));
    auto r = client.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->header("Access-Control-Allow-Origin"), "app://localhost");
    EXPECT_EQ(r->body, "first");
  }
  running = false;
  RawClient last(port);
  // The target lacks the secret and still gets 500 and not 404, so the cleared flag is looked at
  // before the secret. The request is also what makes the detached server stop.
  ASSERT_TRUE(last.send(get_request("/music")));
  auto r = last.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status(), 500);
  EXPECT_TRUE(last.peer_closed());
}

}  // namespace
}  // namespace vedided::media
