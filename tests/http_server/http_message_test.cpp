/*
 * Checks how request heads are parsed and how response heads are written. The parser gets the
 * bytes received so far and reports a status; on kComplete it has filled the HttpRequest and set
 * the count of bytes the head took, which tells the caller where the body starts. The tests go
 * from a full request through connection persistence and refusals to chunked bodies, which need an
 * extra argument to be accepted.
 */
#include "common/http_server/http_message.h"

#include <gtest/gtest.h>

#include <string>

namespace vedided::http_server {
namespace {

TEST(ParseRequestHead, ReadsRequestLineHeadersAndKeepAlive) {
  // The empty line before the request line is skipped, and the spaces around the Range value are
  // trimmed.
  const std::string data =
      "\r\nGET /music?path=%2Fa HTTP/1.1\r\nHost: x\r\nRange:  bytes=0-9 \r\n"
      "Content-Length: 3\r\n\r\nabcGET";
  HttpRequest r;
  size_t used = 0;
  ASSERT_EQ(parse_request_head(data, r, used), ParseStatus::kComplete);
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/music?path=%2Fa");
  ASSERT_EQ(r.headers.size(), 3u);
  EXPECT_EQ(r.headers[1].first, "Range");
  EXPECT_EQ(r.headers[1].second, "bytes=0-9");
  EXPECT_EQ(r.content_length, 3u);
  EXPECT_TRUE(r.keep_alive);
  // The count covers the skipped empty line and the head, but not the body: the three bytes "abc"
  // come next, then the start of another request.
  EXPECT_EQ(data.substr(used), "abcGET");
}

// HTTP/1.1 persists unless told to close, HTTP/1.0 closes unless asked to persist. Names and
// tokens match in any case, and close wins when both tokens are listed.
TEST(ParseRequestHead, ConnectionRulesPerVersion) {
  struct Case {
    std::string head;
    bool keep_alive;
  } cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nConnection: Keep-Alive, CLOSE\r\n\r\n", false},
      {"GET / HTTP/1.0\r\n\r\n", false},
      {"GET / HTTP/1.0\r\nconnection: keep-alive\r\n\r\n", true},
      {"GET / HTTP/1.1\nHost: x\n\n", true},  // bare LF line ends
  };
  for (const auto& c : cases) {
    HttpRequest r;
    size_t used = 0;
    ASSERT_EQ(parse_request_head(c.head, r, used), ParseStatus::kComplete) << c.head;
    EXPECT_EQ(r.keep_alive, c.keep_alive) << c.head;
    EXPECT_EQ(used, c.head.size());
  }
}

TEST(ParseRequestHead, RefusesMalformedHeads) {
  // A head without its final empty line is incomplete only while it is within kMaxRequestHead. The
  // last entry has no end either, yet is refused as too large, so a caller need not go on
  // buffering a head that never ends.
  struct Case {
    std::string data;
    ParseStatus status;
  } cases[] = {
      {"GET /music HTTP/1.1\r\nHost: x\r\n", ParseStatus::kIncomplete},
      {"GET /music", ParseStatus::kIncomplete},
      {"GET /music\r\n\r\n", ParseStatus::kBadRequest},
      {"GET  /music HTTP/1.1\r\n\r\n", ParseStatus::kBadRequest},
      {"GET /a b HTTP/1.1\r\n\r\n", ParseStatus::kBadRequest},
      {"G(T / HTTP/1.1\r\n\r\n", ParseStatus::kBadRequest},
      {"GET / HTTP/1.1\r\nNo colon\r\n\r\n", ParseStatus::kBadRequest},
      {"GET / HTTP/1.1\r\nA: 1\r\n folded\r\n\r\n", ParseStatus::kBadRequest},
      {"GET / HTTP/1.1\r\nContent-Length: x\r\n\r\n", ParseStatus::kBadRequest},
      {"GET / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
       ParseStatus::kBadRequest},
      {"GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", ParseStatus::kNotImplemented},
      {"GET / HTTP/2.0\r\n\r\n", ParseStatus::kVersionUnsupported},
      {"GET / FTP/1.1\r\n\r\n", ParseStatus::kBadRequest},
      {"GET / HTTP/1.1\r\nX: " + std::string(kMaxRequestHead, 'a') + "\r\n\r\n",
       ParseStatus::kHeadTooLarge},
      {"GET / HTTP/1.1\r\nX: " + std::string(kMaxRequestHead, 'a'), ParseStatus::kHeadTooLarge},
  };
  for (const auto& c : cases) {
    HttpRequest r;
    size_t used = 0;
    EXPECT_EQ(parse_request_head(c.data, r, used), c.status) << c.data.substr(0, 60);
  }
}

TEST(ParseRequestHead, ChunkedBodiesOnlyWhereAccepted) {
  const std::string chunked = "POST /u HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n";
  HttpRequest r;
  size_t used = 0;
  EXPECT_EQ(parse_request_head(chunked, r, used), ParseStatus::kNotImplemented);
  // The same bytes that were just refused now pass, so the status depends on the last argument
  // alone. The request object is reused, so nothing from an earlier call may leak into the next.
  ASSERT_EQ(parse_request_head(chunked, r, used, true), ParseStatus::kComplete);
  EXPECT_TRUE(r.chunked);
  EXPECT_TRUE(r.keep_alive);
  EXPECT_EQ(used, chunked.size());

  // Only a single chunked coding is taken. A Content-Length beside it is refused in either order,
  // even when 0, because the two would give different ends for the body.
  struct Case {
    std::string head;
    ParseStatus status;
  } cases[] = {
      {"Transfer-Encoding: gzip\r\n", ParseStatus::kNotImplemented},
      {"Transfer-Encoding: gzip, chunked\r\n", ParseStatus::kNotImplemented},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
       ParseStatus::kNotImplemented},
      {"Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", ParseStatus::kBadRequest},
      {"Content-Length: 0\r\nTransfer-Encoding: chunked\r\n", ParseStatus::kBadRequest},
  };
  for (const auto& c : cases) {
    const std::string data = "POST /u HTTP/1.1\r\n" + c.head + "\r\n";
    EXPECT_EQ(parse_request_head(data, r, used, true), c.status) << c.head;
  }

  // A chunked HTTP/1.0 request is parsed but its connection is not kept, although keep-alive was
  // asked for and would be honoured without the chunked body.
  const std::string old =
      "POST /u HTTP/1.0\r\nConnection: keep-alive\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  ASSERT_EQ(parse_request_head(old, r, used, true), ParseStatus::kComplete);
  EXPECT_FALSE(r.keep_alive);
}

TEST(ResponseHead, PutsTheServersOwnHeadersAfterTheRoutes) {
  std::string head = response_head(404, {{"Content-Type", "text/plain"}}, true, true);
  std::string date = http_date_now();
  // The date may tick between the two calls; compare the rest.
  size_t at = head.find("Date: ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(head.substr(0, at),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
            "Connection: close\r\n");
  // Skips the 6 characters of "Date: " and the date itself. Its width is fixed, so a tick between
  // the calls changes the text but not this offset.
  EXPECT_EQ(head.substr(at + 6 + date.size()), "\r\n\r\n");
  EXPECT_EQ(date.size(), 29u);
  EXPECT_EQ(date.substr(25), " GMT");
}

}  // namespace
}  // namespace vedided::http_server
