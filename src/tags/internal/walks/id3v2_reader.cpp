/*
 * Turns the raw bytes of an ID3v2 tag into a header, an optional extended header and a list of
 * frames. A caller first passes the leading bytes to parse_header, then hands the resulting header
 * and the bytes after it to read_tag, which steps over the extended header and walks the frames,
 * each one cleaned by frame_of. Nothing is shared between calls. Malformed input raises no error:
 * a bad header gives nothing, and stated lengths are cut to the bytes at hand.
 */
#include "tags/internal/walks/id3v2_reader.h"

#include <algorithm>
#include <utility>

namespace vedided::tags::internal::id3v2 {
namespace {

unsigned char byte_at(std::string_view b, size_t at) { return static_cast<unsigned char>(b[at]); }

uint32_t plain32(std::string_view b, size_t at) {
  return uint32_t{byte_at(b, at)} << 24 | uint32_t{byte_at(b, at + 1)} << 16 |
         uint32_t{byte_at(b, at + 2)} << 8 | byte_at(b, at + 3);
}

bool frame_id_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Version 2.4's extended header flags, in the order their data follows, with their data's length.
struct ExtendedFlag {
  unsigned char bit;
  unsigned char length;
};
constexpr ExtendedFlag kExtendedFlags[] = {{0x40, 0}, {0x20, 5}, {0x10, 1}};

ExtendedHeader v24_extended_header(std::string_view body) {
  ExtendedHeader out;
  const std::optional<uint32_t> size = synchsafe(body.substr(0, 4));
  // A size that is not synchsafe claims the whole body, so read_tag finds no frames behind it.
  out.length = std::min<uint64_t>(size.value_or(body.size()), body.size());
  // The lower bound of 6 also guarantees that bytes 4 and 5 exist before they are read.
  if (!size || *size < 6 || *size > body.size() || byte_at(body, 4) != 1) return out;
  const unsigned char flags = byte_at(body, 5);
  // 0x8f covers every bit outside kExtendedFlags, whose data length would be unknown here.
  if ((flags & 0x8f) != 0) return out;
  size_t at = 6;
  for (const ExtendedFlag& f : kExtendedFlags) {
    if ((flags & f.bit) == 0) continue;
    // Each set flag adds a length byte plus its data: with only 0x20 set, `at` goes from 6 to 12,
    // so the stated size must be 12.
    if (at >= *size || byte_at(body, at) != f.length) return out;
    at += 1 + f.length;
  }
  out.fits = at == *size;
  return out;
}

ExtendedHeader v23_extended_header(std::string_view body) {
  ExtendedHeader out;
  const uint64_t size = plain32(body, 0);
  // The sum is taken in 64 bits, so a stated size near the 32-bit maximum cannot wrap to a small
  // length.
  out.length = std::min<uint64_t>(4 + size, body.size());
  // Six bytes (flags, the padding's size), or ten when the flags announce a CRC.
  const bool crc = body.size() >= 6 && (byte_at(body, 4) & 0x80) != 0;
  if (size != (crc ? 10u : 6u) || 4 + size > body.size()) return out;
  out.fits = true;
  // A stated 6 becomes 10 and a stated 10 becomes 14, as the four size bytes now count themselves.
  const uint32_t as_v24 = static_cast<uint32_t>(4 + size);
  out.size_as_v24 = std::string{'\0', '\0', static_cast<char>((as_v24 >> 7) & 0x7f),
                                static_cast<char>(as_v24 & 0x7f)};
  return out;
}

// The frame's content as a reader takes it: the extra bytes its flags announce taken off. The
// group byte of a grouped frame comes first of them in version 2.4, after the others (which
// leave the frame opaque) in version 2.3.
Frame frame_of(const Header& tag, std::string id, unsigned flags, std::string_view data) {
  Frame out{std::move(id), flags, false, std::nullopt, {}};
  if (tag.version == 3) {
    // Compressed or encrypted.
    out.opaque = (flags & 0x00c0) != 0;
    if (!out.opaque && (flags & 0x0020) != 0 && !data.empty()) {
      out.group = static_cast<unsigned char>(data[0]);
      data.remove_prefix(1);
    }
  } else if (tag.version == 4) {
    out.opaque = (flags & 0x000c) != 0;
    if (!out.opaque) {
      std::string plain;
      if ((flags & 0x0002) != 0 || tag.unsynchronised()) {
        plain = undo_unsynchronisation(data);
        // `data` now points into `plain`, so it must be copied into the frame before this block
        // ends.
        data = plain;
      }
      if ((flags & 0x0040) != 0 && !data.empty()) {
        out.group = static_cast<unsigned char>(data[0]);
        data.remove_prefix(1);
      }
      if ((flags & 0x0001) != 0) data.remove_prefix(std::min<size_t>(4, data.size()));
      out.data = std::string(data);
      return out;
    }
  }
  out.data = std::string(data);
  return out;
}

}  // namespace

std::optional<uint32_t> synchsafe(std::string_view four) {
  if (four.size() < 4) return std::nullopt;
  if (((byte_at(four, 0) | byte_at(four, 1) | byte_at(four, 2) | byte_at(four, 3)) & 0x80) != 0) {
    return std::nullopt;
  }
  // Bytes 00 00 02 01 give 2 * 128 + 1 = 257.
  return uint32_t{byte_at(four, 0)} << 21 | uint32_t{byte_at(four, 1)} << 14 |
         uint32_t{byte_at(four, 2)} << 7 | byte_at(four, 3);
}

std::optional<uint64_t> stated_tag_end(std::string_view head) {
  if (head.size() < kHeaderSize || head.substr(0, 3) != "ID3") return std::nullopt;
  const std::optional<uint32_t> size = synchsafe(head.substr(6, 4));
  if (!size) return std::nullopt;
  return kHeaderSize + uint64_t{*size};
}

std::optional<Header> parse_header(std::string_view head) {
  const std::optional<uint64_t> end = stated_tag_end(head);
  if (!end) return std::nullopt;
  Header out;
  out.version = byte_at(head, 3);
  out.flags = byte_at(head, 5);
  out.size = static_cast<uint32_t>(*end - kHeaderSize);
  if (out.version < 2 || out.version > 4 || byte_at(head, 4) == 0xff) return std::nullopt;
  return out;
}

ExtendedHeader parse_extended_header(const Header& header, std::string_view body) {
  // Too short to hold a size: the length takes all that is left, and the version readers can rely
  // on four bytes.
  if (body.size() < 4) return ExtendedHeader{body.size(), false, std::nullopt};
  return header.version == 3 ? v23_extended_header(body) : v24_extended_header(body);
}

std::string undo_unsynchronisation(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    out += in[i];
    // Only one zero is dropped after each 0xFF, so FF 00 00 becomes FF 00; a final 0xFF stays.
    if (in[i] == '\xff' && i + 1 < in.size() && in[i + 1] == '\0') ++i;
  }
  return out;
}

Tag read_tag(const Header& header, std::string body) {
  Tag out;
  out.header = header;
  if (header.compressed()) return out;
  // Versions 2.2 and 2.3 unsynchronise the tag as a whole; 2.4 each frame (its flag set on the
  // tag means every frame is).
  if (header.version < 4 && header.unsynchronised()) body = undo_unsynchronisation(body);
  // Taken only once `body` has its final content, since replacing the string would leave the view
  // dangling.
  std::string_view frames = body;
  if (header.has_extended_header()) {
    out.extended = parse_extended_header(header, frames);
    frames.remove_prefix(static_cast<size_t>(out.extended->length));
  }
  const size_t id_size = header.version == 2 ? 3 : 4;
  const size_t head_size = header.version == 2 ? 6 : kHeaderSize;
  for (size_t at = 0; at + head_size <= frames.size();) {
    std::string id(frames.substr(at, id_size));
    // Zero padding fails this test, which is how the walk normally stops before the end.
    if (!std::all_of(id.begin(), id.end(), frame_id_char)) break;
    uint64_t size = 0;
    unsigned flags = 0;
    if (header.version == 2) {
      size = uint32_t{byte_at(frames, at + 3)} << 16 | uint32_t{byte_at(frames, at + 4)} << 8 |
             byte_at(frames, at + 5);
    } else {
      // Size bytes 00 00 01 00 mean 256 in version 2.3 but 128 in version 2.4.
      size = plain32(frames, at + 4);
      // Some writers of version 2.4 state plain sizes: taken when the synchsafe one is none.
      if (header.version == 4) size = synchsafe(frames.substr(at + 4, 4)).value_or(size);
      flags = unsigned{byte_at(frames, at + 8)} << 8 | byte_at(frames, at + 9);
    }
    const size_t data_at = at + head_size;
    // The loop condition keeps `data_at` within the frames, so the subtraction cannot wrap. A
    // frame claiming more than remains is cut short and becomes the last.
    const size_t length = static_cast<size_t>(std::min<uint64_t>(size, frames.size() - data_at));
    if (length > 0) {
      out.frames.push_back(frame_of(header, std::move(id), flags, frames.substr(data_at, length)));
    }
    // Moves on by at least the frame head, so even a run of empty frames terminates.
    at = data_at + length;
  }
  return out;
}

}  // namespace vedided::tags::internal::id3v2
