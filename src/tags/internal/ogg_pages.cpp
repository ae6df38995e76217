#include "tags/internal/ogg_pages.h"

#include <optional>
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

struct OggPage {
  uint32_t serial = 0;
  unsigned flags = 0;
  std::string lacing;
  uint64_t body = 0;  // where its segments start
  uint64_t end = 0;
};

// The page whose head starts at `at`; nothing where no whole page head is.
Result<std::optional<OggPage>> page_at(const ByteImage& image, uint64_t at) {
  Result<std::string> head = image_bytes::read_part(image, at, kLongestHead);
  if (!head) return std::move(head).take_error();
  if (head->size() < kPageHead || head->compare(0, 4, "OggS") != 0) {
    return std::optional<OggPage>();
  }
  const size_t count = static_cast<size_t>(image_bytes::byte_at(*head, kLacingCountAt));
  if (head->size() < kPageHead + count) return std::optional<OggPage>();
  OggPage page;
  page.serial = image_bytes::le32(*head, kSerialAt);
  page.flags = static_cast<unsigned>(image_bytes::byte_at(*head, kFlagsAt));
  page.lacing = head->substr(kPageHead, count);
  page.body = at + kPageHead + count;
  page.end = page.body;
  for (char value : page.lacing) page.end += static_cast<unsigned char>(value);
  return std::optional<OggPage>(std::move(page));
}

}  // namespace

Status refuse_interleaved_streams(FileType type, const ByteImage& image) {
  if (!is_ogg_type(type)) return ok_status();
  Result<std::optional<OggPage>> first = page_at(image, 0);
  if (!first) return std::move(first).take_error();
  if (!*first) return ok_status();
  const uint32_t serial = (*first)->serial;
  for (std::optional<OggPage> page = std::move(*first); page;) {
    if (page->serial != serial) return make_error(std::string(kOggStreamsInterleaved));
    if ((page->flags & kEndOfStream) != 0) break;
    Result<std::optional<OggPage>> next = page_at(image, page->end);
    if (!next) return std::move(next).take_error();
    page = std::move(*next);
  }
  return ok_status();
}

Result<std::string> ogg_packet_start(const ByteImage& image, unsigned index, size_t max) {
  std::string out;
  Result<std::optional<OggPage>> first = page_at(image, 0);
  if (!first) return std::move(first).take_error();
  if (!*first) return out;
  const uint32_t serial = (*first)->serial;
  unsigned packet = 0;  // the packet the next segment of the stream belongs to
  for (std::optional<OggPage> page = std::move(*first); page;) {
    if (page->serial == serial) {
      uint64_t at = page->body;
      for (char value : page->lacing) {
        const auto length = static_cast<unsigned char>(value);
        if (packet == index) {
          Result<std::string> part =
              image_bytes::read_part(image, at, std::min<uint64_t>(length, max - out.size()));
          if (!part) return std::move(part).take_error();
          out += *part;
          if (length < 255 || out.size() >= max) return out;
        } else if (length < 255) {
          ++packet;
        }
        at += length;
      }
      if ((page->flags & kEndOfStream) != 0) return out;
    }
    Result<std::optional<OggPage>> next = page_at(image, page->end);
    if (!next) return std::move(next).take_error();
    page = std::move(*next);
  }
  return out;
}

}  // namespace vedided::tags::internal
