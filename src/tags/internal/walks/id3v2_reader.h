// Internal to the tags module: the one reader of an ID3v2 tag's header, extended header and frames
// as stored, for versions 2.2, 2.3 and 2.4. It serves the scan's read (through the extended-header
// step), the extended-header step of a save and the item check; none of them parses the header
// by hand. Pure functions over bytes the caller read; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vedided::tags::internal::id3v2 {

inline constexpr size_t kHeaderSize = 10;

// Bytes 6-9 of a header: seven bits a byte; nothing when a top bit is set.
std::optional<uint32_t> synchsafe(std::string_view four);

// Where the tag whose header `head` (at least 10 bytes) starts says it ends, counted from its
// first byte: its synchsafe size plus the 10-byte header, a footer not counted. Nothing unless
// `head` starts with "ID3" and its size bytes are synchsafe; the version is not looked at.
std::optional<uint64_t> stated_tag_end(std::string_view head);

struct Header {
  int version = 0;  // 2, 3 or 4
  unsigned char flags = 0;
  uint32_t size = 0;  // of the bytes after the header (an extended header and the frames)

  bool unsynchronised() const { return (flags & 0x80) != 0; }
  // Version 2.2 has no extended header: its flag means the whole tag is compressed.
  bool has_extended_header() const { return version >= 3 && (flags & 0x40) != 0; }
  bool compressed() const { return version == 2 && (flags & 0x40) != 0; }
  bool has_footer() const { return version == 4 && (flags & 0x10) != 0; }
};

// The header at the start of `head`: "ID3", version 2, 3 or 4, a revision other than 0xFF and a
// synchsafe size; nothing otherwise.
std::optional<Header> parse_header(std::string_view head);

// The extended header at the start of a tag's body (for version 2.3 with unsynchronisation
// undone): how many bytes it takes, as its size states it, and whether that size fits a form of
// its version. Version 2.3 states the size without its own four bytes: 6, or 10 when its flags
// announce a CRC.
// Version 2.4 states it with them, as a synchsafe number, and it must equal what its flags carry
// (one flag byte; an update flag with no data, a CRC of five bytes, restrictions of one).
struct ExtendedHeader {
  uint64_t length = 0;  // bytes of the body it takes, as stated (the body's size at most)
  bool fits = false;
  // The four bytes a reader that takes every size as version 2.4 states it would need to read
  // in place of the stated size to land on the first frame; only for a fitting version 2.3 one.
  std::optional<std::string> size_as_v24;
};
ExtendedHeader parse_extended_header(const Header& header, std::string_view body);

// One frame as stored. `data` is its content with the frame's own unsynchronisation undone and a
// group byte and a data length indicator taken off; compressed or encrypted content is left as
// stored and marked opaque.
struct Frame {
  std::string id;  // three characters in version 2.2, four otherwise
  unsigned flags = 0;
  bool opaque = false;
  // The group a grouped frame belongs to (the byte its grouping flag announces).
  std::optional<unsigned char> group;
  std::string data;
};

struct Tag {
  Header header;
  // Nothing when the tag has none.
  std::optional<ExtendedHeader> extended;
  // Every frame in order: one of size zero is skipped and the frames behind it read on; padding
  // or bytes that are no frame header end them.
  std::vector<Frame> frames;
};

// The tag whose header is `header` and whose `header.size` bytes after the header are `body`
// (fewer where the file ends first). A compressed version 2.2 tag has no readable frames.
Tag read_tag(const Header& header, std::string body);

// Unsynchronisation undone: every 0xFF 0x00 becomes 0xFF.
std::string undo_unsynchronisation(std::string_view in);

}  // namespace vedided::tags::internal::id3v2
