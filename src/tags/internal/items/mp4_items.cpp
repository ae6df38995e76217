#include "tags/internal/items/mp4_items.h"

#include <taglib/id3v1genres.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "common/text.h"
#include "tags/internal/taglib/item_keys.h"
#include "tags/internal/walks/image_bytes.h"
#include "tags/internal/walks/mp4_atoms.h"

namespace vedided::tags::internal {
namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

// The data atom's head before its value: the type (a version byte, then 24 bits), the locale.
constexpr uint64_t kDataHead = 8;
// Full atoms (mean, name): a version byte and 24 bits of flags before their text.
constexpr uint64_t kFullHead = 4;

// The value types of the data atom that this reader tells apart.
constexpr uint32_t kImplicit = 0, kUtf8 = 1, kUtf16 = 2, kUtf8Sort = 4, kUtf16Sort = 5,
                   kSignedInt = 21, kUnsignedInt = 22;

// The items whose implicit values are numbers (the tag library reads them so).
constexpr std::array<std::string_view, 19> kNumberItems{
    "cpil", "pgap", "pcst", "hdvd", "shwm", "tmpo", "\251mvi", "\251mvc", "tvsn", "tves",
    "cnID", "sfID", "atID", "geID", "cmID", "plID", "stik",    "rtng",    "akID"};

bool number_item(std::string_view name) {
  for (std::string_view n : kNumberItems) {
    if (n == name) return true;
  }
  return false;
}

// The items whose texts are stored as UTF-8 or as implicit bytes alike (a podcast's URL and
// episode id): the tag library reads either and writes them back as implicit.
bool implicit_text_item(std::string_view name) { return name == "purl" || name == "egid"; }

std::string without_trailing_nuls(std::string_view s) {
  while (!s.empty() && s.back() == '\0') s.remove_suffix(1);
  return std::string(s);
}

// UTF-16 big-endian code units as UTF-8; nothing for an odd length or a lone surrogate.
std::optional<std::string> utf16be(std::string_view s) {
  if (s.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (size_t at = 0; at < s.size(); at += 2) {
    char32_t c = static_cast<char32_t>(image_bytes::be(s, at, 2));
    if (c >= 0xd800 && c < 0xdc00 && at + 3 < s.size()) {
      const auto low = static_cast<char32_t>(image_bytes::be(s, at + 2, 2));
      if (low < 0xdc00 || low >= 0xe000) return std::nullopt;
      c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
      at += 2;
    } else if (c >= 0xd800 && c < 0xe000) {
      return std::nullopt;
    }
    text::append_utf8(out, c);
  }
  return out;
}

// What one value of the item `item` holds: a number whatever its width, a text without its
// terminating NULs whatever its encoding (`ends_at_nul`: up to its first NUL), a track or disc
// pair (the two numbers, and any other byte that is not zero), or else its type and its bytes.
std::string value_of(std::string_view item, uint32_t type, std::string_view value,
                     bool ends_at_nul) {
  if (ends_at_nul) value = value.substr(0, std::min(value.find('\0'), value.size()));
  if ((item == "trkn" || item == "disk") && type == kImplicit) {
    std::string padded(value);
    if (padded.size() < 6) padded.resize(6, '\0');
    std::string out = "pair:" + std::to_string(image_bytes::be(padded, 2, 2)) + "/" +
                      std::to_string(image_bytes::be(padded, 4, 2));
    const std::string others = padded.substr(0, 2) + padded.substr(6);
    if (others.find_first_not_of('\0') != std::string::npos) out += ":" + others;
    return out;
  }
  const bool number =
      type == kSignedInt || type == kUnsignedInt || (type == kImplicit && number_item(item));
  if (number && !value.empty() && value.size() <= 8) {
    return "number:" + std::to_string(image_bytes::be(value, 0, value.size()));
  }
  const bool utf8_text =
      type == kUtf8 || type == kUtf8Sort || (type == kImplicit && implicit_text_item(item));
  if (utf8_text && text::is_valid_utf8(value)) {
    return "text:" + without_trailing_nuls(value);
  }
  if (type == kUtf16 || type == kUtf16Sort) {
    if (std::optional<std::string> decoded = utf16be(value)) {
      return "text:" + without_trailing_nuls(*decoded);
    }
  }
  return "type " + std::to_string(type) + ":" + std::string(value);
}

// The item keys an edit of `named` may change.
bool names_item(const NamedItems& named, std::string_view key) {
  if (named.front_cover && key == "covr") return true;
  for (ItemKey k : named.keys) {
    const char* atom = mp4_written_atom(k);
    if (atom != nullptr && key == atom) return true;
    // An edit of the genre removes the ID3v1 genre number too.
    if (k == ItemKey::kGenre && key == "gnre") return true;
  }
  return false;
}

// The text of a full atom (mean, name) of a freeform item.
Result<std::string> full_atom_text(const ByteImage& image, const Mp4Atom& atom) {
  return image_bytes::read_part(image, atom.body + kFullHead,
                                atom.end - std::min(atom.end, atom.body + kFullHead));
}

// One item: its key and the values it holds, or, where its atoms do not nest, its bytes as they
// are (what the tag library makes of them is its own).
Result<std::pair<std::string, std::string>> item_of(const ByteImage& image, const Mp4Atom& item) {
  std::pair<std::string, std::string> out{item.name, ""};
  Result<std::vector<Mp4Atom>> parts = mp4_children(image, item);
  if (!parts) return std::move(parts).take_error();
  auto raw = [&]() -> Result<std::pair<std::string, std::string>> {
    Result<std::string> bytes = image_bytes::read_part(image, item.body, item.end - item.body);
    if (!bytes) return std::move(bytes).take_error();
    return std::pair<std::string, std::string>{item.name, "atoms:" + *bytes};
  };
  // A cover's `name` atoms behind its last picture hold nothing a reader reads (the tag library
  // and the decoder library stop at them, mutagen skips them), and the tag library drops them.
  size_t shown_parts = parts->size();
  if (item.name == "covr") {
    while (shown_parts > 0 && (*parts)[shown_parts - 1].name == "name") --shown_parts;
  }
  std::string mean, name;
  std::vector<std::string> values;  // the data atoms' values as stored
  bool only_data = true;
  for (size_t i = 0; i < shown_parts; ++i) {
    const Mp4Atom& part = (*parts)[i];
    if (part.end < part.body + (part.name == "data" ? kDataHead : 0) || part.end > item.end) {
      return raw();
    }
    if (item.name == "----" && (part.name == "mean" || part.name == "name")) {
      Result<std::string> text = full_atom_text(image, part);
      if (!text) return std::move(text).take_error();
      (part.name == "mean" ? mean : name) = *text;
      continue;
    }
    Result<std::string> bytes = image_bytes::read_part(image, part.body, part.end - part.body);
    if (!bytes) return std::move(bytes).take_error();
    if (part.name != "data") {
      out.second += "atom " + part.name + ":" + *bytes + '\0';
      only_data = false;
      continue;
    }
    const uint32_t type = image_bytes::be32(*bytes, 0) & 0xffffff;
    values.push_back(bytes->substr(kDataHead));
    // Sound Check's normalisation is a row of hexadecimal numbers, read up to a NUL (as the tag
    // library and the decoder library read it); what a writer left behind the NUL is no number.
    const bool normalisation =
        item.name == "----" && mean == "com.apple.iTunes" && name == "iTunNORM";
    out.second += value_of(item.name, type, values.back(), normalisation) + '\0';
  }
  if (item.name == "----") out.first = "----:" + mean + ":" + name;
  // An ID3v1 genre number holds the genre's name, as the tag library writes it back; every reader
  // takes its two bytes for the number, whatever type the data atom states.
  if (item.name == "gnre" && only_data && values.size() == 1 && values[0].size() == 2) {
    const auto number = static_cast<int>(image_bytes::be(values[0], 0, 2));
    const TagLib::String genre = TagLib::ID3v1::genre(number - 1);
    if (number > 0 && !genre.isEmpty()) out = {"\251gen", "text:" + utf8(genre) + '\0'};
  }
  return out;
}

// The keys of the decoder library that show one of several items, and those items.
struct SharedKey {
  std::string_view key;
  std::array<std::string_view, 3> items;
};
constexpr SharedKey kSharedKeys[] = {
    {"encoder", {"\251enc", "\251swr", "\251too"}},
    {"artist", {"\251ART", "\251aut"}},
    {"copyright", {"cprt", "\251cpy"}},
    {"comment", {"\251cmt", "\251inf"}},
    {"composer", {"\251com", "\251wrt"}},
    {"producer", {"\251PRD", "\251prd"}},
    {"make", {"manu", "\251mak"}},
    {"model", {"modl", "\251mod"}},
    {"track", {"trkn", "\251trk"}},
};

Result<std::optional<Mp4Atom>> find_ilst(const ByteImage& image) {
  return mp4_find(image, {"moov", "udta", "meta", "ilst"});
}

}  // namespace

Result<std::vector<std::string>> mp4_keys_of_several_items(const ByteImage& image, FileType type) {
  std::vector<std::string> out;
  if (type != FileType::kMp4) return out;
  Result<std::optional<Mp4Atom>> ilst = find_ilst(image);
  if (!ilst) return std::move(ilst).take_error();
  if (!*ilst) return out;
  Result<std::vector<Mp4Atom>> items = mp4_children(image, *ilst);
  if (!items) return std::move(items).take_error();
  for (const SharedKey& shared : kSharedKeys) {
    const auto held = std::count_if(items->begin(), items->end(), [&](const Mp4Atom& atom) {
      return std::find(shared.items.begin(), shared.items.end(), atom.name) != shared.items.end();
    });
    if (held > 1) out.emplace_back(shared.key);
  }
  return out;
}

Result<std::optional<Items>> mp4_items_as_stored(const ByteImage& image, FileType type,
                                                 const NamedItems& named) {
  if (type != FileType::kMp4) return std::optional<Items>();
  Result<std::optional<Mp4Atom>> ilst = find_ilst(image);
  if (!ilst) return std::move(ilst).take_error();
  Items out;
  if (!*ilst) return std::optional<Items>(std::move(out));
  Result<std::vector<Mp4Atom>> items = mp4_children(image, *ilst);
  if (!items) return std::move(items).take_error();
  for (const Mp4Atom& atom : *items) {
    if (atom.end < atom.body || atom.end > (*ilst)->end) continue;  // refused before the save
    // Padding inside the list holds no item; the tag library leaves it out.
    if (atom.name == "free" || atom.name == "skip") continue;
    if (names_item(named, atom.name)) continue;
    Result<std::pair<std::string, std::string>> item = item_of(image, atom);
    if (!item) return std::move(item).take_error();
    if (names_item(named, item->first)) continue;
    out.push_back(std::move(*item));
  }
  return std::optional<Items>(std::move(out));
}

}  // namespace vedided::tags::internal
