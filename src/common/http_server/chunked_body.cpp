/*
 * Decodes chunked framing as a state machine that can stop at any byte and go on with the next
 * call. The states run from size line to data to the line end after it and back, until a zero size
 * leads to the trailer and the end. A caller drops the `used` bytes after each step and calls
 * again with the rest; partial lines are kept in the decoder, but data spans point into the
 * caller's buffer.
 */
#include "common/http_server/chunked_body.h"

#include <algorithm>
#include <utility>

namespace vedided::http_server {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The size at the front of a chunk-size line; false when it is missing, too large or followed
// by anything but blanks and an extension.
bool parse_chunk_size(std::string_view line, uint64_t& size) {
  size_t i = 0;
  uint64_t v = 0;
  for (; i < line.size() && hex_value(line[i]) >= 0; ++i) {
    // If any of the top four bits is set, multiplying by 16 would overflow. "1A;x" gives 1 * 16 +
    // 10 = 26.
    if (v >> 60) return false;
    v = v * 16 + static_cast<uint64_t>(hex_value(line[i]));
  }
  if (i == 0) return false;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i < line.size() && line[i] != ';') return false;
  size = v;
  return true;
}

}  // namespace

// The limit counts a CR but not the LF. A line cut between two calls gathers in `line_`, which the
// caller must clear once it has used a whole line. On kTooLong nothing is taken.
ChunkedDecoder::Line ChunkedDecoder::take_line(std::string_view bytes, size_t& used, size_t limit) {
  const std::string_view rest = bytes.substr(used);
  const size_t lf = rest.find('\n');
  const size_t take = lf == std::string_view::npos ? rest.size() : lf;
  if (line_.size() + take > limit) return Line::kTooLong;
  line_.append(rest.substr(0, take));
  if (lf == std::string_view::npos) {
    used = bytes.size();
    return Line::kPartial;
  }
  used += lf + 1;
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  return Line::kWhole;
}

// Breaking is final: every later next() returns kMalformed with nothing used, and the held line's
// memory is released.
ChunkedDecoder::Step ChunkedDecoder::fail(std::string text) {
  state_ = State::kBroken;
  error_ = std::move(text);
  line_.clear();
  line_.shrink_to_fit();
  return Step::kMalformed;
}

// For "5\r\nhello\r\n0\r\n\r\n" the first call returns kData with "hello" and used = 8; the
// second, given the remaining 7 bytes, passes the line end, the zero size and the empty trailer
// line and returns kDone with used = 7.
ChunkedDecoder::Step ChunkedDecoder::next(std::string_view bytes, size_t& used,
                                          std::string_view& data) {
  used = 0;
  while (true) {
    switch (state_) {
      case State::kSize: {
        const Line line = take_line(bytes, used, kMaxChunkLine);
        if (line == Line::kTooLong) return fail("chunk size line too long");
        if (line == Line::kPartial) return Step::kNeedMore;
        uint64_t size = 0;
        if (!parse_chunk_size(line_, size)) return fail("invalid chunk size");
        line_.clear();
        chunk_left_ = size;
        state_ = size == 0 ? State::kTrailer : State::kData;
        break;
      }
      case State::kData: {
        if (used == bytes.size()) return Step::kNeedMore;
        // The minimum never exceeds the bytes at hand, so the cast loses nothing: with 10 left and
        // 4 present, a span of 4 goes out and 6 remain.
        const size_t take =
            static_cast<size_t>(std::min<uint64_t>(chunk_left_, bytes.size() - used));
        data = bytes.substr(used, take);
        used += take;
        chunk_left_ -= take;
        if (chunk_left_ == 0) state_ = State::kDataEnd;
        return Step::kData;
      }
      case State::kDataEnd: {
        // Only the line end may follow the data: a CR (held until its LF comes), then the LF.
        const Line line = take_line(bytes, used, 1);
        // With a limit of 1, `line_` can hold a single byte; anything but a CR fails at once
        // without waiting for an LF.
        if (line == Line::kPartial && (line_.empty() || line_ == "\r")) return Step::kNeedMore;
        if (line != Line::kWhole || !line_.empty()) {
          return fail("missing line end after chunk data");
        }
        line_.clear();
        state_ = State::kSize;
        break;
      }
      case State::kTrailer: {
        const size_t before = used;
        const Line line = take_line(bytes, used, kMaxChunkLine);
        // Counted across calls and line ends included, so many short lines reach the cap too.
        trailer_bytes_ += used - before;
        if (line == Line::kTooLong || trailer_bytes_ > kMaxChunkTrailer) {
          return fail("trailer too long");
        }
        if (line == Line::kPartial) return Step::kNeedMore;
        const bool last = line_.empty();
        line_.clear();
        if (last) {
          state_ = State::kDone;
          return Step::kDone;
        }
        break;
      }
      case State::kDone:
        return Step::kDone;
      case State::kBroken:
        return Step::kMalformed;
    }
  }
}

}  // namespace vedided::http_server
