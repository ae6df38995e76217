// Files of the containers whose odd shapes a save must see, made by the tests from the committed
// fixtures: Ogg pages (with their checksums) and streams laid out as other writers lay them out
// (a second logical stream multiplexed into the first, streams chained one after another, an Ogg
// FLAC stream with PICTURE blocks of its own, a comment of many entries), MP4 files with items of
// chosen bytes in their `ilst` and a padding atom of any stated size, and APE tags of many items.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tag_fixture.h"
#include "tag_shapes.h"
#include "test_support/files.h"

namespace vedided::tags::testing {

// The big-endian 32-bit number at `at` of `bytes`.
inline uint32_t be32_of(std::string_view bytes, size_t at) {
  auto b = [&](size_t i) { return uint32_t{static_cast<unsigned char>(bytes[at + i])}; };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// --- Ogg ---------------------------------------------------------------------------------------

inline constexpr unsigned char kOggFirstPage = 0x02;
inline constexpr unsigned char kOggLastPage = 0x04;

// The checksum of an Ogg page (its CRC field zero): CRC-32 of polynomial 0x04C11DB7, not
// reflected, starting from 0.
inline uint32_t ogg_crc(std::string_view page) {
  uint32_t crc = 0;
  for (char c : page) {
    crc ^= uint32_t{static_cast<unsigned char>(c)} << 24;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// Puts the page's checksum right after a change of its head or body.
inline void seal_ogg_page(std::string& page) {
  page.replace(22, 4, std::string(4, '\0'));
  page.replace(22, 4, le32_bytes(ogg_crc(page)));
}

// The pages of an Ogg file, each whole.
inline std::vector<std::string> ogg_pages_of(const std::string& file) {
  std::vector<std::string> out;
  for (size_t at = 0; at + 27 <= file.size() && file.compare(at, 4, "OggS") == 0;) {
    const auto count = static_cast<unsigned char>(file[at + 26]);
    size_t size = 27 + count;
    for (size_t i = 0; i < count; ++i) size += static_cast<unsigned char>(file[at + 27 + i]);
    out.push_back(file.substr(at, size));
    at += size;
  }
  return out;
}

inline uint32_t ogg_serial(const std::string& page) {
  auto b = [&](size_t i) { return uint32_t{static_cast<unsigned char>(page[14 + i])}; };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

// The page with a new serial number or page number, sealed again.
inline std::string with_ogg_serial(std::string page, uint32_t serial) {
  page.replace(14, 4, le32_bytes(serial));
  seal_ogg_page(page);
  return page;
}
inline std::string with_ogg_number(std::string page, uint32_t number) {
  page.replace(18, 4, le32_bytes(number));
  seal_ogg_page(page);
  return page;
}

// The body of a page that holds whole packets only.
inline std::string ogg_page_body(const std::string& page) {
  return page.substr(27 + static_cast<unsigned char>(page[26]));
}

// Packet `index` of the stream of an Ogg file whose pages are all that stream's, across its pages.
inline std::string ogg_packet_of(const std::string& file, unsigned index) {
  std::string packet;
  unsigned current = 0;
  for (const std::string& page : ogg_pages_of(file)) {
    const size_t segments = static_cast<unsigned char>(page[26]);
    size_t at = 27 + segments;
    for (size_t s = 0; s < segments; ++s) {
      const size_t length = static_cast<unsigned char>(page[27 + s]);
      if (current == index) packet += page.substr(at, length);
      at += length;
      if (length < 255 && current++ == index) return packet;
    }
  }
  return packet;
}

// The little-endian 32-bit number at `at` of `bytes`.
inline uint32_t le32_of(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// What follows the comments of a Vorbis or Opus comment packet behind its `magic` bytes (for
// Vorbis, the framing byte included).
inline std::string behind_the_comments(const std::string& packet, size_t magic) {
  size_t at = magic;
  at += 4 + le32_of(packet, at);
  const uint32_t count = le32_of(packet, at);
  at += 4;
  for (uint32_t i = 0; i < count; ++i) at += 4 + le32_of(packet, at);
  return packet.substr(at);
}

// One packet laid out on pages of at most 255 segments, numbered from `number`: the first with
// `flags`, the others continuing it; the granule position of a header page (0) on each.
inline std::vector<std::string> ogg_packet_pages(uint32_t serial, uint32_t number,
                                                 unsigned char flags, const std::string& packet) {
  std::string lacing(packet.size() / 255, '\xff');
  lacing += static_cast<char>(packet.size() % 255);
  std::vector<std::string> out;
  size_t data_at = 0;
  for (size_t seg = 0; seg < lacing.size(); seg += 255) {
    const std::string part = lacing.substr(seg, 255);
    size_t length = 0;
    for (char v : part) length += static_cast<unsigned char>(v);
    std::string page = "OggS";
    page += '\0';
    page += static_cast<char>(seg == 0 ? flags : 0x01);
    page += std::string(8, '\0') + le32_bytes(serial) +
            le32_bytes(number + static_cast<uint32_t>(out.size())) + std::string(4, '\0');
    page += static_cast<char>(part.size());
    page += part + packet.substr(data_at, length);
    data_at += length;
    seal_ogg_page(page);
    out.push_back(std::move(page));
  }
  return out;
}

inline std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += p;
  return out;
}

// The committed Speex stream with a second logical stream of an unknown codec multiplexed into
// it: that stream's only page (first and last of its stream) right after the Speex head, where a
// multiplexing writer puts every stream's first page.
inline std::string speex_beside_unknown_stream() {
  const std::vector<std::string> pages =
      ogg_pages_of(test_support::slurp(fixture("tagged_speex.ogg")));
  std::vector<std::string> out{pages[0]};
  for (const std::string& p : ogg_packet_pages(0x5eed, 0, kOggFirstPage | kOggLastPage,
                                               std::string("\x00unknown codec", 14))) {
    out.push_back(p);
  }
  out.insert(out.end(), pages.begin() + 1, pages.end());
  return joined(out);
}

// The committed Vorbis stream followed by a copy of itself as a stream of its own: a chained
// file, as streamed radio is saved.
inline std::string chained_vorbis() {
  const std::string first = test_support::slurp(fixture("tagged.ogg"));
  std::string out = first;
  for (const std::string& p : ogg_pages_of(first)) out += with_ogg_serial(p, 0xc4a1);
  return out;
}

// A FLAC PICTURE block's body: the picture type, a MIME type, no description, 16x16x24, the bytes.
inline std::string flac_picture_body(uint32_t type, const std::string& data) {
  return be32_bytes(type) + be32_bytes(10) + "image/jpeg" + be32_bytes(0) + be32_bytes(16) +
         be32_bytes(16) + be32_bytes(24) + be32_bytes(0) +
         be32_bytes(static_cast<uint32_t>(data.size())) + data;
}

inline std::string flac_block(unsigned char type, const std::string& body, bool last) {
  return std::string(1, static_cast<char>(type | (last ? 0x80 : 0))) +
         be32_bytes(static_cast<uint32_t>(body.size())).substr(1) + body;
}

// The committed Ogg FLAC stream with `pictures` (type and bytes each) as PICTURE blocks after its
// comment block, one a header packet, the last flagged the last block; the mapping head counts
// them among its header packets.
inline std::string ogg_flac_with_pictures(
    const std::vector<std::pair<uint32_t, std::string>>& pictures) {
  const std::vector<std::string> pages =
      ogg_pages_of(test_support::slurp(fixture("tagged_flac.ogg")));
  const uint32_t serial = ogg_serial(pages[0]);
  std::string head = ogg_page_body(pages[0]);
  const auto packets = static_cast<uint16_t>(1 + pictures.size());
  head[7] = static_cast<char>(packets >> 8);
  head[8] = static_cast<char>(packets & 0xff);
  std::string comment = ogg_page_body(pages[1]);
  comment[0] = static_cast<char>(pictures.empty() ? 0x84 : 0x04);
  std::vector<std::string> out = ogg_packet_pages(serial, 0, kOggFirstPage, head);
  auto add = [&](const std::string& packet) {
    for (std::string& p : ogg_packet_pages(serial, static_cast<uint32_t>(out.size()), 0, packet))
      out.push_back(std::move(p));
  };
  add(comment);
  for (size_t i = 0; i < pictures.size(); ++i) {
    add(flac_block(6, flac_picture_body(pictures[i].first, pictures[i].second),
                   i + 1 == pictures.size()));
  }
  for (size_t i = 2; i < pages.size(); ++i) {
    out.push_back(with_ogg_number(pages[i], static_cast<uint32_t>(out.size())));
  }
  return joined(out);
}

// The metadata blocks of an Ogg FLAC stream's header packets (after the mapping head), each
// whole, read by their lengths: for a stream whose header packets each fill their own pages.
inline std::vector<std::string> ogg_flac_blocks(const std::string& file) {
  std::vector<std::string> out;
  std::string packet;
  const std::vector<std::string> pages = ogg_pages_of(file);
  for (size_t i = 1; i < pages.size(); ++i) {
    packet += ogg_page_body(pages[i]);
    const auto count = static_cast<unsigned char>(pages[i][26]);
    if (count > 0 && static_cast<unsigned char>(pages[i][26 + count]) == 255) continue;
    const bool last = (static_cast<unsigned char>(packet[0]) & 0x80) != 0;
    out.push_back(packet);
    packet.clear();
    if (last) break;
  }
  return out;
}

// An Ogg stream of the committed fixture's codec whose comment packet (the second) holds `count`
// one-letter comments "A=b", behind `prefix` (the codec's own head of that packet), on pages of
// its own after the first page.
inline std::string ogg_with_comments(const std::string& fixture_name, const std::string& prefix,
                                     uint32_t count) {
  const std::vector<std::string> pages = ogg_pages_of(test_support::slurp(fixture(fixture_name)));
  const uint32_t serial = ogg_serial(pages[0]);
  std::string packet = prefix + le32_bytes(6) + "vendor" + le32_bytes(count);
  for (uint32_t i = 0; i < count; ++i) packet += le32_bytes(3) + "A=b";
  std::vector<std::string> out{pages[0]};
  for (std::string& p : ogg_packet_pages(serial, 1, 0, packet)) out.push_back(std::move(p));
  return joined(out);
}

// --- FLAC --------------------------------------------------------------------------------------

// The committed FLAC fixture's stream information and audio with `paddings` empty PADDING blocks
// and a last Vorbis comment block of `comments` one-letter comments "A=b" between them: a file of
// 2 + paddings metadata blocks.
inline std::string flac_with_blocks(uint32_t paddings, uint32_t comments) {
  const std::string bytes = test_support::slurp(fixture("tagged.flac"));
  std::string stream_info;
  size_t at = 4;
  for (bool last = false; !last;) {
    const auto kind = static_cast<unsigned char>(bytes[at]);
    const uint32_t size = be32_of(bytes, at) & 0xffffff;
    if ((kind & 0x7f) == 0) stream_info = bytes.substr(at + 4, size);
    last = (kind & 0x80) != 0;
    at += 4 + size;
  }
  std::string out = "fLaC" + flac_block(0, stream_info, false);
  for (uint32_t i = 0; i < paddings; ++i) out += flac_block(1, "", false);
  std::string comment = le32_bytes(6) + "vendor" + le32_bytes(comments);
  for (uint32_t i = 0; i < comments; ++i) comment += le32_bytes(3) + "A=b";
  return out + flac_block(4, comment, true) + bytes.substr(at);
}

// --- MP4 ---------------------------------------------------------------------------------------

inline std::string mp4_atom(std::string_view name, std::string_view body) {
  return be32_bytes(static_cast<uint32_t>(8 + body.size())) + std::string(name) + std::string(body);
}
// A data atom: the value's type, a locale, the value.
inline std::string mp4_data(uint32_t type, std::string_view value, uint32_t locale = 0) {
  return mp4_atom("data", be32_bytes(type) + be32_bytes(locale) + std::string(value));
}
// A freeform item: its mean and name (full atoms) and its data atoms.
inline std::string mp4_freeform(std::string_view mean, std::string_view name,
                                const std::string& data) {
  return mp4_atom("----", mp4_atom("mean", std::string(4, '\0') + std::string(mean)) +
                              mp4_atom("name", std::string(4, '\0') + std::string(name)) + data);
}

struct Mp4Part {
  std::string name;
  size_t start = 0, body = 0, end = 0;
};

// The atoms inside [from, to) of `bytes` by their 32-bit sizes.
inline std::vector<Mp4Part> mp4_parts(const std::string& bytes, size_t from, size_t to) {
  std::vector<Mp4Part> out;
  for (size_t at = from; at + 8 <= to;) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    const size_t size = size_t{s[0]} << 24 | size_t{s[1]} << 16 | size_t{s[2]} << 8 | s[3];
    if (size < 8) break;
    out.push_back({bytes.substr(at + 4, 4), at, at + 8, at + size});
    at += size;
  }
  return out;
}

inline const Mp4Part* mp4_part(const std::vector<Mp4Part>& parts, std::string_view name) {
  for (const Mp4Part& p : parts) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// The committed tagged.m4a (whose moov, after its audio, ends the file, so that no chunk offset
// moves) with `items` appended to its ilst, the padding atom that follows the ilst with `free`
// as its whole bytes (the size field as stated, then its body), `before_ilst` between the meta
// atom's handler and its ilst, and the ilst's items named in `dropped` left out.
inline std::string m4a_with(const std::string& items,
                            std::optional<std::string> free = std::nullopt,
                            const std::string& before_ilst = "",
                            const std::vector<std::string>& dropped = {}) {
  const std::string file = test_support::slurp(fixture("tagged.m4a"));
  const auto top = mp4_parts(file, 0, file.size());
  const Mp4Part& moov = *mp4_part(top, "moov");
  const auto in_moov = mp4_parts(file, moov.body, moov.end);
  const Mp4Part& udta = *mp4_part(in_moov, "udta");
  const Mp4Part& meta = *mp4_part(mp4_parts(file, udta.body, udta.end), "meta");
  const auto in_meta = mp4_parts(file, meta.body + 4, meta.end);
  const Mp4Part& hdlr = *mp4_part(in_meta, "hdlr");
  const Mp4Part& ilst = *mp4_part(in_meta, "ilst");
  const Mp4Part* padding = mp4_part(in_meta, "free");
  std::string kept_items;
  for (const Mp4Part& item : mp4_parts(file, ilst.body, ilst.end)) {
    if (std::find(dropped.begin(), dropped.end(), item.name) == dropped.end()) {
      kept_items += file.substr(item.start, item.end - item.start);
    }
  }
  const std::string new_ilst = mp4_atom("ilst", kept_items + items);
  const std::string new_free = free ? *free
                               : padding
                                   ? file.substr(padding->start, padding->end - padding->start)
                                   : "";
  const std::string new_meta =
      mp4_atom("meta", std::string(4, '\0') + file.substr(hdlr.start, hdlr.end - hdlr.start) +
                           before_ilst + new_ilst + new_free);
  std::string moov_body;
  for (const Mp4Part& p : in_moov) {
    moov_body +=
        p.name == "udta" ? mp4_atom("udta", new_meta) : file.substr(p.start, p.end - p.start);
  }
  return file.substr(0, moov.start) + mp4_atom("moov", moov_body);
}

// A padding atom of `length` bytes whose size field states `stated`.
inline std::string mp4_padding(uint32_t stated, size_t length) {
  return be32_bytes(stated) + "free" + std::string(length - 8, '\0');
}

// --- APE ---------------------------------------------------------------------------------------

// An APEv2 tag with a header and a footer holding `count` text items "K<i>" = "v".
inline std::string ape_tag(uint32_t count) {
  std::string items;
  for (uint32_t i = 0; i < count; ++i) {
    items += le32_bytes(1) + le32_bytes(0) + "K" + std::to_string(i) + std::string(1, '\0') + "v";
  }
  auto head = [&](bool header) {
    return "APETAGEX" + le32_bytes(2000) + le32_bytes(static_cast<uint32_t>(items.size() + 32)) +
           le32_bytes(count) + le32_bytes(header ? 0xa0000000u : 0x80000000u) +
           std::string(8, '\0');
  };
  return head(true) + items + head(false);
}

}  // namespace vedided::tags::testing
