/*
 * Feeds chunked streams to ChunkedDecoder and checks the step it ends on, the body or error it
 * gives and the bytes it leaves behind. The decode helper drives the decoder and gathers the
 * outcome in a Decoded. The test runs every table entry through it twice, as one piece and a byte
 * at a time, so the outcome may not depend on where reads split the stream.
 */
#include "common/http_server/chunked_body.h"

#include <gtest/gtest.h>

#include <string>

namespace vedided::http_server {
namespace {

struct Decoded {
  ChunkedDecoder::Step end = ChunkedDecoder::Step::kNeedMore;
  std::string body;
  std::string rest;  // bytes after the body's end
  std::string error;
};

// Feeds `stream` in pieces of at most `piece` bytes, as reads from a socket would.
Decoded decode(const std::string& stream, size_t piece) {
  ChunkedDecoder decoder;
  Decoded out;
  size_t fed = 0;
  while (fed < stream.size()) {
    const std::string_view bytes = std::string_view(stream).substr(fed, piece);
    size_t pos = 0;
    // One piece can hold several chunks, so the decoder is asked again after each kData. Once the
    // piece is used up it gets an empty view, and must answer with another step for this loop to
    // end.
    while (true) {
      size_t used = 0;
      std::string_view data;
      out.end = decoder.next(bytes.substr(pos), used, data);
      pos += used;
      if (out.end == ChunkedDecoder::Step::kData) {
        out.body.append(data);
        continue;
      }
      break;
    }
    // Advances by what was consumed, not by the piece size, so on kDone this is the first byte
    // past the body: in the first case the rest is "GET".
    fed += pos;
    if (out.end == ChunkedDecoder::Step::kDone) {
      out.rest = stream.substr(fed);
      return out;
    }
    if (out.end == ChunkedDecoder::Step::kMalformed) {
      out.error = decoder.error();
      return out;
    }
  }
  return out;
}

TEST(ChunkedDecoder, DecodesWholeOrByteByByte) {
  using Step = ChunkedDecoder::Step;
  const std::string long_line(kMaxChunkLine, 'e');
  // The size is limited by value, not digits: zeros before a 3 pass, while 1 and sixteen zeros is
  // 2^64, one more than 64 bits hold. The trailer limit adds up over lines, so four quarter-size
  // lines with their line ends exceed it.
  struct Case {
    std::string stream;
    Step end;
    std::string body;  // the body, or the error text when malformed
    std::string rest;
  } cases[] = {
      {"5\r\nhello\r\n1A\r\n" + std::string(26, 'z') + "\r\n0\r\n\r\nGET", Step::kDone,
       "hello" + std::string(26, 'z'), "GET"},
      {"0\r\n\r\n", Step::kDone, "", ""},
      {"3;name=\"v\" ; x\r\nabc\r\n0;last\r\nX-Sum: 1\r\nY: 2\r\n\r\n", Step::kDone, "abc", ""},
      {"3 \nabc\n0\n\n", Step::kDone, "abc", ""},  // bare LF line ends
      {"000000000000000003\r\nabc\r\n0\r\n\r\n", Step::kDone, "abc", ""},
      {"3\r\nabc\r\n", Step::kNeedMore, "abc", ""},
      {"x\r\n", Step::kMalformed, "invalid chunk size", ""},
      {"\r\n", Step::kMalformed, "invalid chunk size", ""},
      {"-1\r\n", Step::kMalformed, "invalid chunk size", ""},
      {"3x\r\nabc\r\n", Step::kMalformed, "invalid chunk size", ""},
      {"10000000000000000\r\n", Step::kMalformed, "invalid chunk size", ""},
      {"3\r\nabcd\r\n0\r\n\r\n", Step::kMalformed, "missing line end after chunk data", ""},
      {"3\r\nabc\r\r\n0\r\n\r\n", Step::kMalformed, "missing line end after chunk data", ""},
      {"3;" + long_line + "\r\n", Step::kMalformed, "chunk size line too long", ""},
      {"0\r\nX: " + long_line + "\r\n\r\n", Step::kMalformed, "trailer too long", ""},
      {"0\r\n" + std::string(kMaxChunkTrailer / 4, 'a') + "\r\n" +
           std::string(kMaxChunkTrailer / 4, 'b') + "\r\n" +
           std::string(kMaxChunkTrailer / 4, 'c') + "\r\n" +
           std::string(kMaxChunkTrailer / 4, 'd') + "\r\n\r\n",
       Step::kMalformed, "trailer too long", ""},
  };
  for (const Case& c : cases) {
    for (size_t piece : {c.stream.size(), size_t{1}}) {
      const Decoded d = decode(c.stream, piece);
      const std::string label = c.stream.substr(0, 40) + " in pieces of " + std::to_string(piece);
      EXPECT_EQ(d.end, c.end) << label;
      // For a malformed stream only the error text is compared, not the data gathered before it.
      EXPECT_EQ(c.end == Step::kMalformed ? d.error : d.body, c.body) << label;
      EXPECT_EQ(d.rest, c.rest) << label;
    }
  }
}

}  // namespace
}  // namespace vedided::http_server
