// libFuzzer target over the chunked body decoder of the HTTP server core. The first input byte
// chooses how the rest arrives (the size of each piece handed to the decoder); the rest is
// decoded whole and piece by piece, and both must agree exactly: the same body bytes, the same
// end (done, broken with the same cause, or still waiting) and, unless broken, the same bytes
// taken. Every step keeps to the decoder's contract: what it takes lies within what it was given,
// a wait takes everything, and a span of data lies inside the given bytes. A small reference
// decoder, written from the coding's grammar over the whole input at once, must reach the same
// end with the same body (the data before the break, for a broken one), the same cause and, for a
// finished body, the same bytes taken.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/http_server/chunked_body.h"

namespace {

using vedided::http_server::ChunkedDecoder;
using vedided::http_server::kMaxChunkLine;
using vedided::http_server::kMaxChunkTrailer;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

struct Decoded {
  std::string body;
  ChunkedDecoder::Step end = ChunkedDecoder::Step::kNeedMore;
  std::string error;
  size_t taken = 0;  // bytes of the input taken until the end (all of them while waiting)
};

// Feeds `input` in pieces of at most `piece` bytes, each piece given again from where the last
// step stopped taking, as the connection does.
Decoded decode(std::string_view input, size_t piece) {
  ChunkedDecoder decoder;
  Decoded out;
  size_t pos = 0;
  size_t given_end = std::min(input.size(), piece);
  while (true) {
    const std::string_view given = input.substr(pos, given_end - pos);
    size_t used = 0;
    std::string_view data;
    const ChunkedDecoder::Step step = decoder.next(given, used, data);
    if (used > given.size()) fail("took more than it was given");
    switch (step) {
      case ChunkedDecoder::Step::kData:
        if (data.empty()) fail("an empty span of data");
        if (data.data() < given.data() || data.data() + data.size() > given.data() + given.size())
          fail("a span outside the given bytes");
        if (data.data() + data.size() != given.data() + used)
          fail("a span that is not the last taken");
        out.body.append(data);
        pos += used;
        break;
      case ChunkedDecoder::Step::kNeedMore:
        if (used != given.size()) fail("a wait that left bytes untaken");
        pos += used;
        if (given_end == input.size()) {
          out.end = step;
          out.taken = pos;
          return out;
        }
        given_end = std::min(input.size(), given_end + piece);
        break;
      case ChunkedDecoder::Step::kDone:
      case ChunkedDecoder::Step::kMalformed: {
        pos += used;
        out.end = step;
        out.error = decoder.error();
        out.taken = pos;
        // The end stays: asked again, the decoder answers the same and takes nothing.
        size_t again = 0;
        std::string_view none;
        if (decoder.next(input.substr(pos), again, none) != step || again != 0)
          fail("the end did not stay");
        if (step == ChunkedDecoder::Step::kMalformed && out.error.empty())
          fail("broken without a cause");
        return out;
      }
    }
    if (pos > given_end) fail("the position ran past the given bytes");
  }
}

// The value of a hex digit, -1 for any other byte.
int hex_digit(char c) {
  const size_t at = std::string_view("0123456789abcdef0123456789ABCDEF").find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at % 16);
}

// Whether `line` (its LF and a CR before it gone) is a chunk-size line: hex digits whose value
// fits 64 bits (at most 16 of them after leading zeros), blanks, then nothing or an extension
// after ';'. `size` receives the value.
bool size_line(std::string_view line, uint64_t& size) {
  size_t digits = 0;
  while (digits < line.size() && hex_digit(line[digits]) >= 0) ++digits;
  if (digits == 0) return false;
  size_t first = 0;
  while (first + 1 < digits && line[first] == '0') ++first;
  if (digits - first > 16) return false;
  size = 0;
  for (size_t i = first; i < digits; ++i)
    size = size * 16 + static_cast<uint64_t>(hex_digit(line[i]));
  size_t after = digits;
  while (after < line.size() && (line[after] == ' ' || line[after] == '\t')) ++after;
  return after == line.size() || line[after] == ';';
}

// The body of `in` decoded at once: chunk-size lines and data, each data followed by LF or CRLF,
// then trailer lines up to an empty one; a size line at most kMaxChunkLine bytes before its LF,
// the trailer at most kMaxChunkTrailer bytes in all (LFs counted) and each of its lines at most
// kMaxChunkLine.
Decoded reference(std::string_view in) {
  Decoded out;
  size_t at = 0;
  auto broken = [&](const char* cause) {
    out.end = ChunkedDecoder::Step::kMalformed;
    out.error = cause;
    out.taken = at;
    return out;
  };
  auto waiting = [&] {
    out.end = ChunkedDecoder::Step::kNeedMore;
    out.taken = in.size();
    return out;
  };
  for (;;) {
    const size_t lf = in.find('\n', at);
    const size_t length = (lf == std::string_view::npos ? in.size() : lf) - at;
    if (length > kMaxChunkLine) return broken("chunk size line too long");
    if (lf == std::string_view::npos) return waiting();
    std::string_view line = in.substr(at, length);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = lf + 1;
    uint64_t size = 0;
    if (!size_line(line, size)) return broken("invalid chunk size");
    if (size == 0) break;
    if (in.size() - at < size) {
      out.body.append(in.substr(at));
      return waiting();
    }
    out.body.append(in.substr(at, size));
    at += size;
    const std::string_view end = in.substr(at, 2);
    if (end.empty() || end == "\r") return waiting();
    if (end.front() == '\n') {
      at += 1;
    } else if (end == "\r\n") {
      at += 2;
    } else {
      return broken("missing line end after chunk data");
    }
  }
  size_t trailer = 0;
  for (;;) {
    const size_t lf = in.find('\n', at);
    const size_t length = (lf == std::string_view::npos ? in.size() : lf) - at;
    trailer += length + (lf == std::string_view::npos ? 0 : 1);
    if (length > kMaxChunkLine || trailer > kMaxChunkTrailer) return broken("trailer too long");
    if (lf == std::string_view::npos) return waiting();
    const std::string_view line = in.substr(at, length);
    at = lf + 1;
    if (line.empty() || line == "\r") {
      out.end = ChunkedDecoder::Step::kDone;
      out.taken = at;
      return out;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 17;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Decoded whole = decode(input, input.size() + 1);
  const Decoded pieces = decode(input, piece);
  if (whole.body.size() > input.size()) fail("more body than input");
  if (whole.end != pieces.end) fail("the end depends on how the bytes arrived");
  if (whole.body != pieces.body) fail("the body depends on how the bytes arrived");
  if (whole.error != pieces.error) fail("the cause depends on how the bytes arrived");
  // Where a broken body stops being taken does not matter (the connection closes); where a whole
  // one ends does: the next request starts there.
  if (whole.end != ChunkedDecoder::Step::kMalformed && whole.taken != pieces.taken) {
    fail("the bytes taken depend on how they arrived");
  }
  const Decoded expected = reference(input);
  if (whole.end != expected.end) fail("the end differs from the reference decoder's");
  if (whole.body != expected.body) fail("the body differs from the reference decoder's");
  if (whole.error != expected.error) fail("the cause differs from the reference decoder's");
  if (whole.end == ChunkedDecoder::Step::kDone && whole.taken != expected.taken) {
    fail("the end of the body differs from the reference decoder's");
  }
  return 0;
}
