// The items of an audio file's primary tag as the file stores them, read from its bytes without
// the tag library, for tests that check an edit left every other item byte for byte:
// - ID3v2 (at the head of an MPEG or ADTS file, in the ID3 chunk of a WAV or AIFF file): every
//   frame, those after a zero-size frame included, behind an extended header of either version;
//   a text frame as its encoding byte and its text without the terminating zeros (writers differ
//   only in those), any other frame as its whole body; the year of version 2.3 (TYER) under the
//   date frame (TDRC) that version 2.4 keeps it in;
// - FLAC: each Vorbis comment read by its own length (whatever size its block states) as
//   "KEY=value", and each picture block;
// - MP4: each atom of the item list (moov/udta/meta/ilst) whole.
// Items keep their order of the file; compare them with same_items (order aside).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vedided::test_support {

struct StoredItem {
  std::string key;
  std::string bytes;
  bool operator<(const StoredItem& o) const {
    return std::tie(key, bytes) < std::tie(o.key, o.bytes);
  }
  bool operator==(const StoredItem&) const = default;
};

namespace stored_items_detail {

inline uint32_t be(std::string_view b, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}
inline uint32_t le32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 4; i-- > 0;) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}
inline uint32_t synchsafe(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 7 | (static_cast<unsigned char>(b[at + i]) & 0x7f);
  return v;
}
inline std::string without_unsynchronisation(std::string_view b) {
  std::string out;
  for (size_t i = 0; i < b.size(); ++i) {
    out += b[i];
    if (b[i] == '\xff' && i + 1 < b.size() && b[i + 1] == '\0') ++i;
  }
  return out;
}

// A text frame's body without its terminating zeros (two for UTF-16, one otherwise).
inline std::string text_without_terminator(std::string body) {
  if (body.empty()) return body;
  const bool utf16 = body[0] == '\x01' || body[0] == '\x02';
  while (body.size() > 1 && body.back() == '\0') {
    if (utf16 && (body.size() < 3 || body[body.size() - 2] != '\0')) break;
    body.resize(body.size() - (utf16 ? 2 : 1));
  }
  return body;
}

inline bool frame_id(std::string_view id) {
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// The frames of the ID3v2 tag that starts `tag`.
inline std::vector<StoredItem> id3v2_items(std::string_view tag) {
  std::vector<StoredItem> out;
  if (tag.size() < 10 || tag.substr(0, 3) != "ID3") return out;
  const unsigned version = static_cast<unsigned char>(tag[3]);
  const auto flags = static_cast<unsigned char>(tag[5]);
  std::string body(tag.substr(10, std::min<size_t>(synchsafe(tag, 6), tag.size() - 10)));
  if ((flags & 0x80) != 0 && version <= 3) body = without_unsynchronisation(body);
  size_t at = 0;
  if ((flags & 0x40) != 0 && body.size() >= 4) {
    at = version == 3 ? 4 + be(body, 0, 4) : synchsafe(body, 0);
  }
  while (at + 10 <= body.size() && frame_id(std::string_view(body).substr(at, 4))) {
    std::string id = body.substr(at, 4);
    const size_t size = version == 4 ? synchsafe(body, at + 4) : be(body, at + 4, 4);
    std::string data = body.substr(at + 10, std::min(size, body.size() - at - 10));
    if (id == "TYER") id = "TDRC";
    if (id[0] == 'T' && id != "TXXX") data = text_without_terminator(data);
    out.push_back({id, data});
    at += 10 + size;
  }
  return out;
}

// The body of the first top-level chunk `id` of a RIFF (little-endian sizes) or AIFF file.
inline std::string chunk(std::string_view file, std::string_view id, bool big_endian) {
  for (size_t at = 12; at + 8 <= file.size();) {
    const uint32_t size = big_endian ? be(file, at + 4, 4) : le32(file, at + 4);
    if (file.substr(at, 4) == id) return std::string(file.substr(at + 8, size));
    at += 8 + size + (size & 1);
  }
  return "";
}

inline std::vector<StoredItem> flac_items(std::string_view file) {
  std::vector<StoredItem> out;
  if (file.substr(0, 4) != "fLaC") return out;
  for (size_t at = 4; at + 4 <= file.size();) {
    const auto kind = static_cast<unsigned char>(file[at]);
    const size_t size = be(file, at + 1, 3);
    if ((kind & 0x7f) == 6) out.push_back({"PICTURE", std::string(file.substr(at + 4, size))});
    if ((kind & 0x7f) == 4) {
      size_t p = at + 4;
      p += 4 + le32(file, p);  // the vendor string
      const uint32_t count = le32(file, p);
      p += 4;
      for (uint32_t i = 0; i < count && p + 4 <= file.size(); ++i) {
        const uint32_t length = le32(file, p);
        const std::string comment(file.substr(p + 4, length));
        std::string key = comment.substr(0, comment.find('='));
        for (char& c : key) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        out.push_back({key, comment});
        p += 4 + length;
      }
      // The comments end where they end, whatever size the block states: only a block that is
      // not the last is followed by more at its stated end (pictures a writer put after it).
    }
    if ((kind & 0x80) != 0) break;
    at += 4 + size;
  }
  return out;
}

// The atom `name` among the atoms of `b` from `begin` to `end`: its body's range, or {0, 0}.
inline std::pair<size_t, size_t> atom(std::string_view b, size_t begin, size_t end,
                                      std::string_view name) {
  for (size_t at = begin; at + 8 <= end;) {
    const size_t size = be(b, at, 4);
    if (size < 8 || at + size > end) break;
    if (b.substr(at + 4, 4) == name) return {at + 8, at + size};
    at += size;
  }
  return {0, 0};
}

inline std::vector<StoredItem> mp4_items(std::string_view file) {
  std::vector<StoredItem> out;
  auto [moov, moov_end] = atom(file, 0, file.size(), "moov");
  auto [udta, udta_end] = atom(file, moov, moov_end, "udta");
  auto [meta, meta_end] = atom(file, udta, udta_end, "meta");
  if (meta == 0) return out;
  auto [ilst, ilst_end] = atom(file, meta + 4, meta_end, "ilst");  // meta has version and flags
  for (size_t at = ilst; at + 8 <= ilst_end;) {
    const size_t size = be(file, at, 4);
    if (size < 8 || at + size > ilst_end) break;
    out.push_back({std::string(file.substr(at + 4, 4)), std::string(file.substr(at, size))});
    at += size;
  }
  return out;
}

}  // namespace stored_items_detail

// The stored items of the primary tag of `file`, a file of the kind its name's `extension` names
// (".mp3", ".aac", ".wav", ".aiff", ".flac" or ".m4a").
inline std::vector<StoredItem> stored_items(std::string_view file, std::string_view extension) {
  namespace d = stored_items_detail;
  if (extension == ".mp3" || extension == ".aac") return d::id3v2_items(file);
  if (extension == ".wav" || extension == ".aiff") {
    const bool aiff = extension == ".aiff";
    std::string tag = d::chunk(file, "id3 ", aiff);
    if (tag.empty()) tag = d::chunk(file, "ID3 ", aiff);
    return d::id3v2_items(tag);
  }
  if (extension == ".flac") return d::flac_items(file);
  if (extension == ".m4a") return d::mp4_items(file);
  return {};
}

// The items of `items` whose keys `leave` does not hold, sorted.
inline std::vector<StoredItem> items_but(std::vector<StoredItem> items,
                                         const std::vector<std::string>& leave) {
  std::erase_if(items, [&](const StoredItem& i) {
    return std::find(leave.begin(), leave.end(), i.key) != leave.end();
  });
  std::sort(items.begin(), items.end());
  return items;
}

}  // namespace vedided::test_support
