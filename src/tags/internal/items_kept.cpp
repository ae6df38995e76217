#include "tags/internal/items_kept.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <taglib/id3v1genres.h>

#include "common/text.h"
#include "tags/internal/item_keys.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace vedided::tags::internal {
namespace {

// A tag's items as one reader sees them: a key and a value each, compared in no order.
using ItemList = std::vector<std::pair<std::string, std::string>>;

Error items_lost() { return Error{std::string(kItemsWouldBeLost)}; }

// Up to `length` bytes of `image` from `offset` (fewer where it ends).
Result<std::string> read_part(const ByteImage& image, uint64_t offset, uint64_t length) {
  if (offset >= image.size) return std::string();
  std::string out(static_cast<size_t>(std::min(length, image.size - offset)), '\0');
  if (const int err = image.read(out.data(), out.size(), offset)) return errno_error(err);
  return out;
}

uint32_t be32(std::string_view b, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint32_t le32(std::string_view b, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}
// Seven bits a byte; nothing when a top bit is set.
std::optional<uint32_t> synchsafe(std::string_view b, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  if (((p[0] | p[1] | p[2] | p[3]) & 0x80) != 0) return std::nullopt;
  return uint32_t{p[0]} << 21 | uint32_t{p[1]} << 14 | uint32_t{p[2]} << 7 | p[3];
}

// --- the container as the decoder library opens it ---------------------------------------------

// The container's metadata keys (lower-case, as the decoder library names them for every tag
// type) that an edit of `key` may change.
std::vector<std::string_view> container_keys(ItemKey key) {
  switch (key) {
    case ItemKey::kTrackTitle:
      return {"title"};
    case ItemKey::kTrackSubtitle:
      return {"subtitle", "tit3"};
    case ItemKey::kContentGroup:
      return {"grouping", "tit1"};
    case ItemKey::kTrackArtist:
      return {"artist"};
    case ItemKey::kAlbumArtist:
      return {"album_artist", "albumartist", "album artist"};
    case ItemKey::kPerformer:
      return {"performer"};
    case ItemKey::kComposer:
      return {"composer"};
    case ItemKey::kWriter:
    case ItemKey::kLyricist:
      return {"text", "author", "lyricist", "writer"};
    case ItemKey::kOriginalArtist:
      return {"tope", "originalartist"};
    case ItemKey::kAlbumTitle:
      return {"album"};
    case ItemKey::kOriginalAlbumTitle:
      return {"toal", "originalalbum"};
    case ItemKey::kYear:
    case ItemKey::kRecordingDate:
      return {"date", "year", "tdrc", "tyer"};
    case ItemKey::kGenre:
      return {"genre"};
    case ItemKey::kTrackNumber:
      return {"track", "tracknumber"};
    case ItemKey::kComment:
      return {"comment", "description"};
  }
  return {};
}

bool names_container_key(const NamedItems& named, std::string_view lower_key) {
  for (ItemKey key : named.keys) {
    for (std::string_view k : container_keys(key)) {
      if (k == lower_key) return true;
    }
  }
  return false;
}

void add_metadata(const AVDictionary* metadata, const std::string& prefix, const NamedItems& named,
                  ItemList& out) {
  const AVDictionaryEntry* e = nullptr;
  while ((e = av_dict_get(metadata, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    std::string key = text::to_lower(e->key);
    if (names_container_key(named, key)) continue;
    std::string value = e->value;
    // What the tag library writes as version 2.4 of what a version 2.3 tag held: the frames of
    // the original date and the people involved under their new ids, the date and time that
    // version 2.3 keeps apart joined by a "T" where the decoder library joins them by a space.
    if (key == "tyer") key = "date";  // a year the decoder library could not join with a date
    if (key == "tory") key = "tdor";
    if (key == "ipls") key = "tipl";
    if (key == "date") std::replace(value.begin(), value.end(), 'T', ' ');
    out.emplace_back(prefix + key, std::move(value));
  }
}

const char* metadata_value(const AVDictionary* metadata, const char* key) {
  const AVDictionaryEntry* e = av_dict_get(metadata, key, nullptr, 0);
  return e != nullptr ? e->value : "";
}

constexpr size_t kId3Head = 10;
// Of an MPEG or ADTS file, the bytes after its head tag that the view below keeps (enough for the
// demuxer to find its first frames), and the zeros it ends with instead of the file's end.
constexpr uint64_t kAudioAfterHeadTag = 64 * 1024;
constexpr uint64_t kHiddenEnd = 128;

// An MPEG or ADTS file as far as the start of its audio, ending in zeros: the decoder library
// reads its head tag there, and no ID3v1 or APE tag at its end (it reads the ID3v1 tag in place of
// a head tag that holds nothing, which would hide what the head tag lost or gained). Nothing for
// a head tag of version 2.2 or 2.3 that is unsynchronised as a whole: the decoder library reads
// its frames by their sizes before the unsynchronisation is undone, and so reads them short.
Result<std::optional<ByteImage>> head_only(const ByteImage& image) {
  uint64_t head_end = 0;
  Result<std::string> head = read_part(image, 0, kId3Head);
  if (!head) return std::move(head).take_error();
  if (head->size() == kId3Head && head->compare(0, 3, "ID3") == 0) {
    if ((*head)[3] < 4 && ((*head)[5] & 0x80) != 0) return std::optional<ByteImage>();
    head_end = kId3Head + synchsafe(*head, 6).value_or(0);
  }
  const uint64_t kept = std::min(image.size, head_end + kAudioAfterHeadTag);
  return std::optional<ByteImage>(ByteImage{
      kept + kHiddenEnd, [&image, kept](char* out, size_t length, uint64_t offset) {
        const size_t from_file =
            offset < kept ? static_cast<size_t>(std::min<uint64_t>(length, kept - offset)) : 0;
        std::memset(out + from_file, 0, length - from_file);
        return from_file == 0 ? 0 : image.read(out, from_file, offset);
      }});
}

// The container's metadata (its own and its streams') and attached pictures, as the decoder
// library opens `image`, without the items `named` names; nothing when it cannot open it.
// `typed_head`, when given, is `image` opened with the type's first demuxer already (by the save's
// shared heads), and is read instead of opening it again.
Result<std::optional<ItemList>> container_items(const ByteImage& image, FileType type,
                                                const NamedItems& named,
                                                std::optional<SaveHeads::Opened> typed_head) {
  std::optional<ByteImage> head;
  if (type == FileType::kMpeg || type == FileType::kAac) {
    Result<std::optional<ByteImage>> cut = head_only(image);
    if (!cut) return std::move(cut).take_error();
    if (!*cut) return std::optional<ItemList>();
    head = std::move(**cut);
    typed_head.reset();  // that head is of the whole file
  }
  // The demuxer of the file's type (its first), else the one its content names: probing for it
  // reads much further into a file whose head tag holds a large picture.
  std::optional<PacketReader> typed;
  PacketReader* demuxer = typed_head ? typed_head->reader : &typed.emplace(head ? *head : image);
  int opened = typed_head ? typed_head->result : demuxer->open(type_demuxers(type)[0]);
  if (demuxer->read_error() != 0) return errno_error(demuxer->read_error());
  std::optional<PacketReader> probed;
  if (opened < 0) {
    demuxer = &probed.emplace(head ? *head : image);
    opened = demuxer->open(nullptr);
    if (demuxer->read_error() != 0) return errno_error(demuxer->read_error());
  }
  if (opened < 0) return std::optional<ItemList>();
  const AVFormatContext* format = demuxer->context();
  ItemList out;
  add_metadata(format->metadata, "", named, out);
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    const bool attached = (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
    if (!attached && stream->codecpar->codec_type != AVMEDIA_TYPE_ATTACHMENT) {
      add_metadata(stream->metadata, "stream " + std::to_string(i) + ":", named, out);
      continue;
    }
    // A picture, or an APE tag's binary item that is no known image: its kind (the picture type;
    // the item's name; nothing for an MP4 cover, each a front cover), description and bytes.
    std::string kind = metadata_value(stream->metadata, "comment");
    if (!attached) {
      const AVDictionaryEntry* first =
          av_dict_get(stream->metadata, "", nullptr, AV_DICT_IGNORE_SUFFIX);
      if (first != nullptr) kind = text::to_lower(first->key);
    }
    if (named.front_cover &&
        (kind.empty() || kind == "Cover (front)" || kind == "cover art (front)")) {
      continue;
    }
    const std::string_view bytes =
        attached
            ? std::string_view(reinterpret_cast<const char*>(stream->attached_pic.data),
                               static_cast<size_t>(std::max(stream->attached_pic.size, 0)))
            : std::string_view(reinterpret_cast<const char*>(stream->codecpar->extradata),
                               static_cast<size_t>(std::max(stream->codecpar->extradata_size, 0)));
    out.emplace_back("picture:" + kind + ":" + metadata_value(stream->metadata, "title"),
                     std::string(bytes));
  }
  return std::optional<ItemList>(std::move(out));
}

// --- an ID3v2 tag's frames as stored ------------------------------------------------------------

// The frames part of an ID3v2.3 or 2.4 tag (unsynchronisation of a 2.3 tag undone, an extended
// header skipped) and its version.
struct Id3Frames {
  int version = 0;
  std::string body;
};

std::string undo_unsynchronisation(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    out += in[i];
    if (in[i] == '\xff' && i + 1 < in.size() && in[i + 1] == '\0') ++i;
  }
  return out;
}

// The tag at `offset`, nothing when there is none or it is of version 2.2 (whose frames the
// decoder library's view covers alone).
Result<std::optional<Id3Frames>> id3v2_at(const ByteImage& image, uint64_t offset, uint64_t end) {
  Result<std::string> head = read_part(image, offset, kId3Head);
  if (!head) return std::move(head).take_error();
  if (head->size() < kId3Head || head->compare(0, 3, "ID3") != 0) {
    return std::optional<Id3Frames>();
  }
  const int version = static_cast<unsigned char>((*head)[3]);
  const auto flags = static_cast<unsigned char>((*head)[5]);
  const std::optional<uint32_t> size = synchsafe(*head, 6);
  if ((version != 3 && version != 4) || !size) return std::optional<Id3Frames>();
  Result<std::string> body =
      read_part(image, offset + kId3Head, std::min<uint64_t>(*size, end - offset - kId3Head));
  if (!body) return std::move(body).take_error();
  Id3Frames out{version, std::move(*body)};
  if (version == 3 && (flags & 0x80) != 0) out.body = undo_unsynchronisation(out.body);
  if ((flags & 0x40) != 0 && out.body.size() >= 4) {
    // Version 2.3 states the extended header's size without its own four bytes, 2.4 with them.
    const uint64_t skip = version == 3 ? 4 + uint64_t{be32(out.body, 0)}
                                       : synchsafe(out.body, 0).value_or(out.body.size());
    out.body.erase(0, static_cast<size_t>(std::min<uint64_t>(skip, out.body.size())));
  }
  return std::optional<Id3Frames>(std::move(out));
}

bool frame_id_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

void append_latin1(std::string& out, std::string_view s) {
  for (char c : s) text::append_utf8(out, static_cast<unsigned char>(c));
}

// UTF-16 code units to UTF-8; false when a BOM is needed (`bom_needed`) and missing.
bool append_utf16(std::string& out, std::string_view s, bool big_endian, bool bom_needed) {
  size_t at = 0;
  if (s.size() >= 2) {
    const auto a = static_cast<unsigned char>(s[0]), b = static_cast<unsigned char>(s[1]);
    if ((a == 0xff && b == 0xfe) || (a == 0xfe && b == 0xff)) {
      big_endian = a == 0xfe;
      at = 2;
    } else if (bom_needed) {
      return false;
    }
  }
  for (; at + 1 < s.size(); at += 2) {
    const auto hi = static_cast<unsigned char>(s[big_endian ? at : at + 1]);
    const auto lo = static_cast<unsigned char>(s[big_endian ? at + 1 : at]);
    char32_t c = char32_t{hi} << 8 | lo;
    if (c >= 0xd800 && c < 0xdc00 && at + 3 < s.size()) {
      const auto hi2 = static_cast<unsigned char>(s[big_endian ? at + 2 : at + 3]);
      const auto lo2 = static_cast<unsigned char>(s[big_endian ? at + 3 : at + 2]);
      const char32_t low = char32_t{hi2} << 8 | lo2;
      if (low >= 0xdc00 && low < 0xe000) {
        c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
        at += 2;
      }
    }
    text::append_utf8(out, c);
  }
  return true;
}

// The strings of a frame's text in `encoding`, split at their terminators (a last empty one
// dropped). A UTF-16 string without a byte-order mark, which the tag library reads as nothing,
// is kept as its bytes, marked so that no decoded text equals it.
std::vector<std::string> decode_strings(int encoding, std::string_view data) {
  std::vector<std::string> out;
  const bool wide = encoding == 1 || encoding == 2;
  size_t at = 0;
  while (at < data.size()) {
    size_t end = at;
    if (wide) {
      while (end + 1 < data.size() && !(data[end] == '\0' && data[end + 1] == '\0')) end += 2;
      if (end + 1 >= data.size()) end = data.size();
    } else {
      end = std::min(data.find('\0', at), data.size());
    }
    const std::string_view piece = data.substr(at, end - at);
    std::string value;
    if (encoding == 0) {
      append_latin1(value, piece);
    } else if (encoding == 3) {
      value = std::string(piece);
    } else if (!append_utf16(value, piece, encoding == 2, encoding == 1)) {
      value = "\x01undecodable:" + std::string(piece);
    }
    out.push_back(std::move(value));
    at = end + (wide ? 2 : 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// The first string of a frame's text and where the rest begins.
std::pair<std::string, size_t> first_string(int encoding, std::string_view data) {
  const bool wide = encoding == 1 || encoding == 2;
  size_t end = 0;
  if (wide) {
    while (end + 1 < data.size() && !(data[end] == '\0' && data[end + 1] == '\0')) end += 2;
  } else {
    end = std::min(data.find('\0'), data.size());
  }
  std::vector<std::string> s = decode_strings(encoding, data.substr(0, end));
  return {s.empty() ? std::string() : s.front(), std::min(data.size(), end + (wide ? 2 : 1))};
}

std::string joined(const std::vector<std::string>& values) {
  std::string out;
  for (const std::string& v : values) out.append(v).push_back('\0');
  return out;
}

// A genre as every reader shows it: ID3v1 numbers, bare or in parentheses ("(17)", "(17)Rock"),
// as their names; each name once, in order of name.
std::string genre_names(const std::vector<std::string>& values) {
  std::vector<std::string> names;
  for (const std::string& v : values) {
    std::string_view rest = v;
    while (rest.size() > 2 && rest[0] == '(' && rest[1] >= '0' && rest[1] <= '9') {
      const size_t close = rest.find(')');
      if (close == std::string_view::npos) break;
      names.push_back(std::string(rest.substr(1, close - 1)));
      rest.remove_prefix(close + 1);
    }
    if (!rest.empty()) names.emplace_back(rest);
  }
  for (std::string& n : names) {
    if (!n.empty() &&
        std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      const std::string name = utf8(TagLib::ID3v1::genre(std::stoi(n.substr(0, 3))));
      if (!name.empty()) n = name;
    }
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return joined(names);
}

// The frame ids of version 2.3 that the tag library writes under their 2.4 ids.
std::string id_in_version_4(const std::string& id) {
  if (id == "TORY") return "TDOR";
  if (id == "IPLS") return "TIPL";
  return id;
}

// The dates: version 2.3 keeps one in TYER, TDAT and TIME, which the tag library joins into one
// TDRC; those are compared as the decoder library joins them, in the container's view.
bool date_frame(const std::string& id) {
  return id == "TYER" || id == "TDAT" || id == "TIME" || id == "TDRC";
}

bool names_frame(const NamedItems& named, std::string_view id, std::string_view description) {
  for (ItemKey key : named.keys) {
    if (key == ItemKey::kComment) {
      if (id == "COMM" && description.empty()) return true;
      continue;
    }
    const char* frame = id3v2_written_frame(key);
    if (frame != nullptr && id == frame) return true;
  }
  return false;
}

// One frame as an item: text by its decoded value, a picture by its type, description and bytes,
// other frames by their presence alone (what the container view shows of them, it compares).
void add_frame(const std::string& raw_id, int version, unsigned flags, std::string_view data,
               const NamedItems& named, ItemList& out) {
  const std::string id = version == 3 ? id_in_version_4(raw_id) : raw_id;
  if (date_frame(id)) return;
  std::string plain;  // the data with unsynchronisation undone, when it has any
  // Compressed, encrypted or grouped content: present, not read.
  const bool opaque = version == 3 ? (flags & 0x00e0) != 0 : (flags & 0x004c) != 0;
  if (!opaque && version == 4) {
    if ((flags & 0x0002) != 0) {
      plain = undo_unsynchronisation(data);
      data = plain;
    }
    if ((flags & 0x0001) != 0) data.remove_prefix(std::min<size_t>(4, data.size()));
  }
  if (opaque || data.empty()) {
    if (!names_frame(named, id, "")) out.emplace_back(id, "");
    return;
  }
  const int encoding = static_cast<unsigned char>(data[0]);
  const std::string_view rest = data.substr(1);
  if (id == "TXXX" || id == "WXXX") {
    auto [description, value_at] = first_string(encoding, rest);
    std::string value = id == "TXXX" ? joined(decode_strings(encoding, rest.substr(value_at)))
                                     : std::string(rest.substr(value_at));
    out.emplace_back(id + ":" + description, std::move(value));
  } else if (id[0] == 'T') {
    if (names_frame(named, id, "")) return;
    const std::vector<std::string> values = decode_strings(encoding, rest);
    out.emplace_back(id, id == "TCON" ? genre_names(values) : joined(values));
  } else if ((id == "COMM" || id == "USLT") && rest.size() >= 3) {
    auto [description, text_at] = first_string(encoding, rest.substr(3));
    if (names_frame(named, id, description)) return;
    out.emplace_back(id + ":" + std::string(rest.substr(0, 3)) + ":" + description,
                     joined(decode_strings(encoding, rest.substr(3 + text_at))));
  } else if (id[0] == 'W') {
    out.emplace_back(id, std::string(data));
  } else if (id == "APIC") {
    // By picture type: the front covers are what a cover edit replaces.
    const size_t type_at = rest.find('\0');
    if (type_at + 1 >= rest.size()) return;
    const auto kind = static_cast<unsigned char>(rest[type_at + 1]);
    if (named.front_cover && kind == kFrontCover) return;
    auto [description, data_at] = first_string(encoding, rest.substr(type_at + 2));
    out.emplace_back(id + ":" + std::to_string(kind) + ":" + description,
                     std::string(rest.substr(std::min(rest.size(), type_at + 2 + data_at))));
  } else {
    out.emplace_back(id, "");
  }
}

// Every frame of the tag: one of size zero is skipped, as other readers skip it, and the frames
// after it are read on; padding or a frame id that is none ends them.
ItemList id3v2_items(const Id3Frames& tag, const NamedItems& named) {
  ItemList out;
  const std::string_view body = tag.body;
  for (size_t at = 0; at + kId3Head <= body.size();) {
    const std::string id(body.substr(at, 4));
    if (!std::all_of(id.begin(), id.end(), frame_id_char)) break;
    uint64_t size = be32(body, at + 4);
    if (tag.version == 4) {
      // Some writers of version 2.4 state plain sizes: taken when the synchsafe one is none.
      if (std::optional<uint32_t> safe = synchsafe(body, at + 4)) size = *safe;
    }
    const unsigned flags = unsigned{static_cast<unsigned char>(body[at + 8])} << 8 |
                           static_cast<unsigned char>(body[at + 9]);
    const size_t data_at = at + kId3Head;
    const size_t length = static_cast<size_t>(std::min<uint64_t>(size, body.size() - data_at));
    if (length > 0) add_frame(id, tag.version, flags, body.substr(data_at, length), named, out);
    at = data_at + length;
  }
  return out;
}

// Where the primary ID3v2 tag of a file of `type` lies: the head of an MPEG or ADTS file, the
// ID3 chunk of a WAV (RIFF or RF64) or AIFF file. Nothing for other types, or when there is none.
Result<std::optional<std::pair<uint64_t, uint64_t>>> id3v2_place(const ByteImage& image,
                                                                 FileType type) {
  using Place = std::optional<std::pair<uint64_t, uint64_t>>;
  if (type == FileType::kMpeg || type == FileType::kAac) return Place({0, image.size});
  if (type != FileType::kWav && type != FileType::kAiff) return Place();
  Result<std::string> head = read_part(image, 0, 12);
  if (!head) return std::move(head).take_error();
  const bool big_endian = type == FileType::kAiff;
  if (head->size() < 12 ||
      (big_endian ? head->compare(0, 4, "FORM") != 0
                  : head->compare(0, 4, "RIFF") != 0 && head->compare(0, 4, "RF64") != 0)) {
    return Place();
  }
  uint64_t rf64_data = UINT32_MAX;  // the data chunk's size as an RF64 file's ds64 chunk states it
  for (uint64_t at = 12; at + 8 <= image.size;) {
    Result<std::string> chunk = read_part(image, at, 16);
    if (!chunk) return std::move(chunk).take_error();
    const std::string id = text::to_lower(chunk->substr(0, 4));
    uint64_t size = big_endian ? be32(*chunk, 4) : le32(*chunk, 4);
    if (id == "ds64" && chunk->size() >= 16) {
      Result<std::string> ds64 = read_part(image, at + 8, 24);
      if (!ds64) return std::move(ds64).take_error();
      if (ds64->size() >= 16)
        rf64_data = uint64_t{le32(*ds64, 8)} | uint64_t{le32(*ds64, 12)} << 32;
    }
    if (id == "data" && size == UINT32_MAX) size = rf64_data;
    if (id == "id3 ") return Place({at + 8, std::min(image.size, at + 8 + size)});
    at += 8 + size + (size & 1);
  }
  return Place();
}

Result<std::optional<ItemList>> raw_id3v2_items(const ByteImage& image, FileType type,
                                                const NamedItems& named) {
  Result<std::optional<std::pair<uint64_t, uint64_t>>> place = id3v2_place(image, type);
  if (!place) return std::move(place).take_error();
  if (!*place) return std::optional<ItemList>();
  Result<std::optional<Id3Frames>> tag = id3v2_at(image, (*place)->first, (*place)->second);
  if (!tag) return std::move(tag).take_error();
  if (!*tag) return std::optional<ItemList>(ItemList());
  return std::optional<ItemList>(id3v2_items(**tag, named));
}

// --- a FLAC file's Vorbis comments as stored ------------------------------------------------

// The comments of the first Vorbis comment block, read by their own lengths (as the format's own
// decoder reads them), whatever size the block states; nothing when the file has none or the
// lengths run past its end.
Result<std::optional<ItemList>> flac_comments(const ByteImage& image, const NamedItems& named) {
  using Items = std::optional<ItemList>;
  uint64_t at = 0;
  Result<std::string> head = read_part(image, 0, kId3Head);
  if (!head) return std::move(head).take_error();
  if (head->size() == kId3Head && head->compare(0, 3, "ID3") == 0) {
    if (std::optional<uint32_t> size = synchsafe(*head, 6)) at = kId3Head + *size;
  }
  Result<std::string> magic = read_part(image, at, 4);
  if (!magic) return std::move(magic).take_error();
  if (*magic != "fLaC") return Items();
  for (at += 4; at + 4 <= image.size;) {
    Result<std::string> block = read_part(image, at, 4);
    if (!block) return std::move(block).take_error();
    const auto kind = static_cast<unsigned char>((*block)[0]);
    const uint64_t size = be32(*block, 0) & 0xffffff;
    if ((kind & 0x7f) != 4) {
      if ((kind & 0x80) != 0) return Items(ItemList());
      at += 4 + size;
      continue;
    }
    uint64_t pos = at + 4;
    auto next_length = [&]() -> Result<std::optional<uint32_t>> {
      Result<std::string> n = read_part(image, pos, 4);
      if (!n) return std::move(n).take_error();
      if (n->size() < 4) return std::optional<uint32_t>();
      pos += 4;
      return std::optional<uint32_t>(le32(*n, 0));
    };
    Result<std::optional<uint32_t>> vendor = next_length();
    if (!vendor) return std::move(vendor).take_error();
    if (!*vendor || pos + **vendor > image.size) return Items();
    pos += **vendor;
    Result<std::optional<uint32_t>> count = next_length();
    if (!count) return std::move(count).take_error();
    if (!*count) return Items();
    ItemList out;
    for (uint32_t i = 0; i < **count; ++i) {
      Result<std::optional<uint32_t>> length = next_length();
      if (!length) return std::move(length).take_error();
      if (!*length || pos + **length > image.size) return Items();
      Result<std::string> entry = read_part(image, pos, **length);
      if (!entry) return std::move(entry).take_error();
      pos += **length;
      const size_t eq = entry->find('=');
      std::string key = upper_ascii(entry->substr(0, eq));
      bool is_named = false;
      for (ItemKey k : named.keys) {
        const char* field = xiph_written_field(k);
        is_named |= (field != nullptr && key == field) || (k == ItemKey::kYear && key == "YEAR");
      }
      if (is_named) continue;
      out.emplace_back(std::move(key), eq == std::string::npos ? "" : entry->substr(eq + 1));
    }
    return Items(std::move(out));
  }
  return Items();
}

// --- the comparison ---------------------------------------------------------------------------

// Both lists the same but for their order; a view that has nothing of the old file says nothing.
bool same_items(std::optional<ItemList> before, std::optional<ItemList> after) {
  if (!before) return true;
  if (!after) return before->empty();
  std::sort(before->begin(), before->end());
  std::sort(after->begin(), after->end());
  return *before == *after;
}

// One view of a file: its items, or nothing when the view has nothing of it. `is_new`: the new
// file rather than the old one.
using Reader = std::function<Result<std::optional<ItemList>>(const ByteImage&, bool is_new)>;

Result<std::optional<ItemList>> flac_items(const ByteImage& image, FileType type,
                                           const NamedItems& named) {
  if (type != FileType::kFlac) return std::optional<ItemList>();
  return flac_comments(image, named);
}

// Each view in turn: the new file must show what the old one shows in it.
Status same_views(const ByteImage& before, const ByteImage& after,
                  std::initializer_list<Reader> views) {
  for (const Reader& read : views) {
    Result<std::optional<ItemList>> was = read(before, false);
    if (!was) return std::move(was).take_error();
    if (!*was) continue;
    Result<std::optional<ItemList>> now = read(after, true);
    if (!now) return std::move(now).take_error();
    if (!same_items(std::move(*was), std::move(*now))) return items_lost();
  }
  return ok_status();
}

// The views of every file type, the container read from `heads` when given.
Status same_unnamed(const ByteImage& before, const ByteImage& after, FileType type,
                    const NamedItems& named, SaveHeads* heads) {
  return same_views(
      before, after,
      {[&](const ByteImage& image, bool) { return raw_id3v2_items(image, type, named); },
       [&](const ByteImage& image, bool) { return flac_items(image, type, named); },
       [&](const ByteImage& image, bool is_new) {
         std::optional<SaveHeads::Opened> opened;
         if (heads != nullptr) opened = is_new ? heads->new_head() : heads->old_head();
         return container_items(image, type, named, opened);
       }});
}

}  // namespace

NamedItems NamedItems::of(const TagEdit& edit) {
  NamedItems out;
  for (const TagEdit::Change& change : edit.changes()) out.keys.push_back(change.key);
  out.front_cover = edit.front_cover().has_value();
  return out;
}

Status same_unnamed_items(const ByteImage& before, const ByteImage& after, FileType type,
                          const NamedItems& named) {
  return same_unnamed(before, after, type, named, nullptr);
}

Status items_kept(SaveHeads& heads, const NamedItems& named) {
  return same_unnamed(heads.before(), heads.after(), heads.type(), named, &heads);
}

Status items_kept(const EditStream& stream, FileType type, const NamedItems& named) {
  SaveHeads heads(stream, type);
  return items_kept(heads, named);
}

}  // namespace vedided::tags::internal
