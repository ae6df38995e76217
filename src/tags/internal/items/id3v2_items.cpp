#include "tags/internal/items/id3v2_items.h"

#include <taglib/id3v1genres.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text.h"
#include "tags/internal/taglib/item_keys.h"

namespace vedided::tags::internal {
namespace {

// What a string that cannot be decoded is kept as, before its bytes: no decoded text starts so.
constexpr std::string_view kUndecodable = "\x01undecodable:";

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
      value = std::string(kUndecodable) + std::string(piece);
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

// Version 2.2 ids under the version 2.4 ids the tag library writes them as (the date frames under
// their version 2.3 ids, which the container's view joins).
constexpr std::pair<std::string_view, std::string_view> kVersion2Ids[] = {
    {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"CRM", "CRM"},
    {"EQU", "EQUA"}, {"ETC", "ETCO"}, {"GEO", "GEOB"}, {"IPL", "TIPL"}, {"LNK", "LINK"},
    {"MCI", "MCDI"}, {"MLL", "MLLT"}, {"PIC", "APIC"}, {"POP", "POPM"}, {"REV", "RVRB"},
    {"RVA", "RVAD"}, {"SLT", "SYLT"}, {"STC", "SYTC"}, {"TAL", "TALB"}, {"TBP", "TBPM"},
    {"TCM", "TCOM"}, {"TCO", "TCON"}, {"TCP", "TCMP"}, {"TCR", "TCOP"}, {"TDA", "TDAT"},
    {"TDY", "TDLY"}, {"TEN", "TENC"}, {"TFT", "TFLT"}, {"TIM", "TIME"}, {"TKE", "TKEY"},
    {"TLA", "TLAN"}, {"TLE", "TLEN"}, {"TMT", "TMED"}, {"TOA", "TOPE"}, {"TOF", "TOFN"},
    {"TOL", "TOLY"}, {"TOR", "TDOR"}, {"TOT", "TOAL"}, {"TP1", "TPE1"}, {"TP2", "TPE2"},
    {"TP3", "TPE3"}, {"TP4", "TPE4"}, {"TPA", "TPOS"}, {"TPB", "TPUB"}, {"TRC", "TSRC"},
    {"TRD", "TRDA"}, {"TRK", "TRCK"}, {"TS2", "TSO2"}, {"TSA", "TSOA"}, {"TSC", "TSOC"},
    {"TSI", "TSIZ"}, {"TSP", "TSOP"}, {"TSS", "TSSE"}, {"TST", "TSOT"}, {"TT1", "TIT1"},
    {"TT2", "TIT2"}, {"TT3", "TIT3"}, {"TXT", "TEXT"}, {"TXX", "TXXX"}, {"TYE", "TYER"},
    {"UFI", "UFID"}, {"ULT", "USLT"}, {"WAF", "WOAF"}, {"WAR", "WOAR"}, {"WAS", "WOAS"},
    {"WCM", "WCOM"}, {"WCP", "WCOP"}, {"WFD", "WFED"}, {"WPB", "WPUB"}, {"WXX", "WXXX"},
    {"PCS", "PCST"}, {"TCT", "TCAT"}, {"TDR", "TDRL"}, {"TDS", "TDES"}, {"TID", "TGID"},
    {"TKW", "TKWD"}, {"MVN", "MVNM"}, {"MVI", "MVIN"}, {"GP1", "GRP1"},
};

// The dates: versions 2.2 and 2.3 keep one in a year, a day and a time frame, which the tag
// library joins into one TDRC; those are compared as the decoder library joins them, in the
// container's view.
bool date_frame(const std::string& id) {
  return id == "TYER" || id == "TDAT" || id == "TIME" || id == "TDRC";
}

bool names_date(const NamedItems& named) {
  return std::any_of(named.keys.begin(), named.keys.end(), [](ItemKey key) {
    return key == ItemKey::kYear || key == ItemKey::kRecordingDate;
  });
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

// A URL as stored up to its terminator: writers that end it with a NUL and those that do not
// store the same URL.
std::string url_text(std::string_view data) {
  return std::string(data.substr(0, std::min(data.find('\0'), data.size())));
}

// Where a picture's type lies in its data after the encoding: behind the three-letter image format
// of version 2.2, behind the MIME type of the others. Neither is part of the item (the bytes say
// what they are); the rest lies the same in both.
size_t picture_type_at(const id3v2::Frame& frame, std::string_view rest) {
  if (frame.id == "PIC") return std::min<size_t>(3, rest.size());
  return std::min(rest.find('\0'), rest.size()) + 1;
}

// One frame as an item: text by its decoded value, a URL by its text, a picture by its type,
// description and bytes, other frames by their presence alone (what the container view shows of
// them, it compares).
void add_frame(const id3v2::Frame& frame, int version, const NamedItems& named, ItemList& out) {
  const std::string id = id3v2_id_in_version_4(frame.id, version);
  if (date_frame(id)) return;
  std::string_view data = frame.data;
  if (frame.opaque || data.empty()) {
    if (!names_frame(named, id, "")) out.emplace_back(id, "");
    return;
  }
  const int encoding = static_cast<unsigned char>(data[0]);
  const std::string_view rest = data.substr(1);
  if (id == "TXXX" || id == "WXXX") {
    auto [description, value_at] = first_string(encoding, rest);
    std::string value = id == "TXXX" ? joined(decode_strings(encoding, rest.substr(value_at)))
                                     : url_text(rest.substr(value_at));
    out.emplace_back(id + ":" + description, std::move(value));
  } else if (id[0] == 'T') {
    if (names_frame(named, id, "")) return;
    const std::vector<std::string> values = decode_strings(encoding, rest);
    out.emplace_back(id, id == "TCON" ? genre_meaning(values) : joined(values));
  } else if ((id == "COMM" || id == "USLT") && rest.size() >= 3) {
    auto [description, text_at] = first_string(encoding, rest.substr(3));
    if (names_frame(named, id, description)) return;
    out.emplace_back(id + ":" + std::string(rest.substr(0, 3)) + ":" + description,
                     joined(decode_strings(encoding, rest.substr(3 + text_at))));
  } else if (id[0] == 'W') {
    out.emplace_back(id, url_text(data));
  } else if (id == "APIC") {
    // By picture type: the front covers are what a cover edit replaces.
    const size_t type_at = picture_type_at(frame, rest);
    if (type_at >= rest.size()) return;
    const auto kind = static_cast<unsigned char>(rest[type_at]);
    if (named.front_cover && kind == kFrontCover) return;
    auto [description, data_at] = first_string(encoding, rest.substr(type_at + 1));
    out.emplace_back(id + ":" + std::to_string(kind) + ":" + description,
                     std::string(rest.substr(std::min(rest.size(), type_at + 1 + data_at))));
  } else {
    out.emplace_back(id, "");
  }
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An ID3v1 genre number's name; the number itself where the list has none.
std::string genre_name(std::string_view number) {
  const int n = number.size() <= 3 ? std::stoi(std::string(number)) : 256;
  const std::string name = n <= 255 ? utf8(TagLib::ID3v1::genre(n)) : std::string();
  return name.empty() ? std::string(number) : name;
}

}  // namespace

std::string id3v2_id_in_version_4(const std::string& id, int version) {
  if (version == 2) {
    for (const auto& [old_id, new_id] : kVersion2Ids) {
      if (id == old_id) return std::string(new_id);
    }
    return id;
  }
  if (version == 3 && id == "TORY") return "TDOR";
  if (version == 3 && id == "IPLS") return "TIPL";
  return id;
}

std::optional<std::vector<std::string>> id3v2_text_values(const id3v2::Frame& frame) {
  if (frame.opaque || frame.data.empty()) return std::nullopt;
  const int encoding = static_cast<unsigned char>(frame.data[0]);
  std::vector<std::string> values =
      decode_strings(encoding, std::string_view(frame.data).substr(1));
  for (const std::string& v : values) {
    if (v.rfind(kUndecodable, 0) == 0) return std::nullopt;
  }
  return values;
}

std::string genre_meaning(const std::vector<std::string>& values) {
  std::vector<std::string> names;
  for (const std::string& v : values) {
    std::string_view rest = v;
    while (!rest.empty()) {
      if (rest.substr(0, 2) == "((") {
        names.emplace_back(rest.substr(1));
        break;
      }
      const size_t close = rest[0] == '(' ? rest.find(')') : std::string_view::npos;
      const std::string_view inner =
          close == std::string_view::npos ? std::string_view() : rest.substr(1, close - 1);
      if (all_digits(inner)) {
        names.push_back(genre_name(inner));
      } else if (inner == "RX" || inner == "CR") {
        names.emplace_back(inner);
      } else {
        names.push_back(all_digits(rest) ? genre_name(rest) : std::string(rest));
        break;
      }
      rest.remove_prefix(close + 1);
    }
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return joined(names);
}

ItemList id3v2_items(const std::vector<id3v2::Tag>& tags, const NamedItems& named) {
  ItemList out;
  for (const id3v2::Tag& tag : tags) {
    ItemList items;
    for (const id3v2::Frame& frame : tag.frames) {
      const size_t from = items.size();
      add_frame(frame, tag.header.version, named, items);
      // A grouped frame is an item of its group: the tag library writes every frame without its
      // flags, so no saved frame is one of a group. A grouped date is one too (no other reader
      // shows it).
      if (frame.group) {
        const std::string id = id3v2_id_in_version_4(frame.id, tag.header.version);
        if (date_frame(id) && !names_date(named)) items.emplace_back(id, frame.data);
        for (size_t i = from; i < items.size(); ++i) {
          items[i].first += " in group " + std::to_string(*frame.group);
        }
      }
    }
    // A later tag's item under a key an earlier tag holds is one no reader shows.
    const size_t shown = out.size();
    for (auto& item : items) {
      const auto held = std::find_if(out.begin(), out.begin() + static_cast<long>(shown),
                                     [&](const auto& o) { return o.first == item.first; });
      if (held == out.begin() + static_cast<long>(shown)) out.push_back(std::move(item));
    }
  }
  return out;
}

}  // namespace vedided::tags::internal
