#include "tags/internal/ogg_pages.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "tags/internal/image_bytes.h"
#include "tags/internal/ogg_stream.h"
#include "tags/tag_writer.h"

namespace vedided::tags::internal {
namespace {

// A page head: "OggS", version, flags, granule position, serial number, page number, CRC, the
// number of lacing values, then the lacing values (each a segment's length; a packet ends with
// a segment shorter than 255 bytes).
constexpr uint64_t kPageHead = 27;
constexpr size_t kFlagsAt = 5;
constexpr size_t kSerialAt = 14;
constexpr size_t kLacingCountAt = 26;
constexpr unsigned kEndOfStream = 0x04;
constexpr uint64_t kLongestHead = kPageHead + 255;

// A page as its head gives it.
struct OggPage {
  uint32_t serial = 0;
  unsigned flags = 0;
  size_t segments = 0;
  uint64_t body = 0;  // where its segments start
  uint64_t end = 0;
  char head[kLongestHead];  // as read: the lacing values from kPageHead on

  unsigned lacing(size_t segment) const {
    return static_cast<unsigned char>(head[kPageHead + segment]);
  }
};

// Reads the page whose head starts at `at` into `page`; false where no whole page head is. No
// allocation: a walk over a file's pages reads one head a page.
Result<bool> read_page(const ByteImage& image, uint64_t at, OggPage& page) {
  const uint64_t length = at < image.size ? std::min(kLongestHead, image.size - at) : 0;
  if (length < kPageHead) return false;
  if (const int err = image.read(page.head, static_cast<size_t>(length), at)) {
    return errno_error(err);
  }
  const std::string_view head(page.head, static_cast<size_t>(length));
  if (head.compare(0, 4, "OggS") != 0) return false;
  page.segments = static_cast<size_t>(image_bytes::byte_at(head, kLacingCountAt));
  if (head.size() < kPageHead + page.segments) return false;
  page.serial = image_bytes::le32(head, kSerialAt);
  page.flags = static_cast<unsigned>(image_bytes::byte_at(head, kFlagsAt));
  page.body = at + kPageHead + page.segments;
  page.end = page.body;
  for (size_t i = 0; i < page.segments; ++i) page.end += page.lacing(i);
  return true;
}

// Reads of an image served from one window of its bytes, read anew wherever a read leaves it: a
// walk over a file's pages, one head after another, then takes the file in reads of a window
// each instead of one small read a page. The image must outlive it.
class WindowedReads {
 public:
  explicit WindowedReads(const ByteImage& image) : image_(image) {}
  WindowedReads(const WindowedReads&) = delete;
  WindowedReads& operator=(const WindowedReads&) = delete;

  // The image's bytes, read through the window.
  ByteImage image() {
    return ByteImage{image_.size, [this](char* out, size_t length, uint64_t offset) {
                       return read(out, length, offset);
                     }};
  }

 private:
  static constexpr uint64_t kWindow = 16 * 1024;

  int read(char* out, size_t length, uint64_t offset) {
    if (length > kWindow) return image_.read(out, length, offset);
    if (offset < start_ || offset + length > start_ + bytes_.size()) {
      bytes_.resize(static_cast<size_t>(std::min(kWindow, image_.size - offset)));
      if (const int err = image_.read(bytes_.data(), bytes_.size(), offset)) {
        bytes_.clear();
        return err;
      }
      start_ = offset;
    }
    std::memcpy(out, bytes_.data() + (offset - start_), length);
    return 0;
  }

  const ByteImage& image_;
  uint64_t start_ = 0;
  std::string bytes_;
};

}  // namespace

Status refuse_interleaved_streams(FileType type, const ByteImage& file) {
  if (!is_ogg_type(type)) return ok_status();
  WindowedReads windowed(file);
  const ByteImage image = windowed.image();
  OggPage page;
  uint32_t serial = 0;
  for (uint64_t at = 0;; at = page.end) {
    Result<bool> got = read_page(image, at, page);
    if (!got) return std::move(got).take_error();
    if (!*got) break;
    if (at == 0) serial = page.serial;
    if (page.serial != serial) return make_error(std::string(kOggStreamsInterleaved));
    if ((page.flags & kEndOfStream) != 0) break;
  }
  return ok_status();
}

Result<std::string> ogg_packet_start(const ByteImage& file, unsigned index, size_t max) {
  WindowedReads windowed(file);
  const ByteImage image = windowed.image();
  std::string out;
  OggPage page;
  uint32_t serial = 0;
  unsigned packet = 0;  // the packet the next segment of the stream belongs to
  for (uint64_t at = 0;; at = page.end) {
    Result<bool> got = read_page(image, at, page);
    if (!got) return std::move(got).take_error();
    if (!*got) return out;
    if (at == 0) serial = page.serial;
    if (page.serial != serial) continue;
    uint64_t segment_at = page.body;
    for (size_t segment = 0; segment < page.segments; ++segment) {
      const unsigned length = page.lacing(segment);
      if (packet == index) {
        Result<std::string> part =
            image_bytes::read_part(image, segment_at, std::min<uint64_t>(length, max - out.size()));
        if (!part) return std::move(part).take_error();
        out += *part;
        if (length < 255 || out.size() >= max) return out;
      } else if (length < 255) {
        ++packet;
      }
      segment_at += length;
    }
    if ((page.flags & kEndOfStream) != 0) return out;
  }
}

}  // namespace vedided::tags::internal
