// MP4 metadata items (the ilst atom): named atoms and iTunes freeform items; the track number is
// a number pair.
#include <taglib/id3v1genres.h>
#include <taglib/mp4tag.h>

#include <charconv>
#include <initializer_list>
#include <string>

#include "tags/internal/taglib/item_keys.h"
#include "tags/internal/taglib/tag_format.h"

namespace vedided::tags::internal {
namespace {

constexpr KeyTable kAtoms{"\251nam",
                          "----:com.apple.iTunes:SUBTITLE",
                          "\251grp",
                          "\251ART",
                          "aART",
                          nullptr,
                          "\251wrt",
                          nullptr,
                          "----:com.apple.iTunes:LYRICIST",
                          nullptr,
                          "\251alb",
                          nullptr,
                          nullptr,
                          "\251day",
                          "\251gen",
                          "trkn",
                          "\251cmt"};

// A number of a pair (track, disc) as stored: 16 bits without a sign, which the tag library
// reads as signed.
int unsigned_field(int number) { return number < 0 ? number + (1 << 16) : number; }

TagLib::String atom_name(const char* name) { return TagLib::String(name, TagLib::String::Latin1); }

// A number item's value as the tag library read it: each atom below is held in a width of its
// own (the others as an int), and reading another width would take bytes it never set.
std::string number_text(const std::string& atom, const TagLib::MP4::Item& item) {
  auto one_of = [&atom](std::initializer_list<const char*> names) {
    for (const char* name : names) {
      if (atom == name) return true;
    }
    return false;
  };
  if (one_of({"cpil", "pgap", "pcst", "hdvd", "shwm"})) return item.toBool() ? "1" : "0";
  if (one_of({"stik", "rtng", "akID"})) return std::to_string(item.toByte());
  if (one_of({"tvsn", "tves", "cnID", "sfID", "atID", "geID", "cmID"})) {
    return std::to_string(item.toUInt());
  }
  if (atom == "plID") return std::to_string(item.toLongLong());
  return std::to_string(item.toInt());
}

class Fields final : public TagFields {
 public:
  explicit Fields(const TagLib::MP4::Tag* tag) : tag_(tag) {}
  TagType type() const override { return TagType::kMp4; }
  std::optional<std::string> text(ItemKey key) const override {
    const char* name = kAtoms[index_of(key)];
    if (!name) return std::nullopt;
    const auto& map = tag_->itemMap();
    auto it = map.find(atom_name(name));
    if (key == ItemKey::kTrackNumber) {
      if (it == map.end()) return std::nullopt;
      const int number = unsigned_field(it->second.toIntPair().first);
      if (number == 0) return std::nullopt;
      return std::to_string(number);
    }
    if (key == ItemKey::kGenre && it == map.end()) {
      // Older files carry the genre as an ID3v1 number (one-based) in "gnre".
      auto g = map.find(TagLib::String("gnre"));
      if (g == map.end()) return std::nullopt;
      TagLib::String genre = TagLib::ID3v1::genre(g->second.toInt() - 1);
      if (genre.isEmpty()) return std::nullopt;
      return utf8(genre);
    }
    if (it == map.end()) return std::nullopt;
    TagLib::StringList values = it->second.toStringList();
    if (values.isEmpty()) return std::nullopt;
    return join(values);
  }

 private:
  const TagLib::MP4::Tag* tag_;
};

std::unique_ptr<TagFields> fields(const TagLib::Tag* tag, const OpenedTaglibFile*) {
  return std::make_unique<Fields>(static_cast<const TagLib::MP4::Tag*>(tag));
}

void list(const TagLib::Tag* t, std::vector<TagItem>& out) {
  const auto* tag = static_cast<const TagLib::MP4::Tag*>(t);
  for (const auto& [name, item] : tag->itemMap()) {
    std::string raw = utf8(name);
    std::string latin1 = name.to8Bit(false);
    std::string key = listed_key(kAtoms, latin1, raw);
    if (latin1 == "trkn" || latin1 == "disk") {
      auto pair = item.toIntPair();
      out.push_back({key, true,
                     std::to_string(unsigned_field(pair.first)) + "/" +
                         std::to_string(unsigned_field(pair.second))});
    } else if (!item.toStringList().isEmpty()) {
      for (const auto& v : item.toStringList()) out.push_back({key, true, utf8(v)});
    } else if (!item.toCoverArtList().isEmpty()) {
      for (const auto& art : item.toCoverArtList()) out.push_back({key, false, bytes(art.data())});
    } else if (!item.toByteVectorList().isEmpty()) {
      for (const auto& v : item.toByteVectorList()) out.push_back({key, false, bytes(v)});
    } else {
      out.push_back({key, true, number_text(latin1, item)});
    }
  }
}

// The track-number atom holds a number pair: a decimal text becomes the number alone (no total);
// any other text cannot be held.
void apply_track_number(TagLib::MP4::Tag* tag, const std::optional<std::string>& text) {
  const TagLib::String name("trkn");
  if (!text) {
    tag->removeItem(name);
    return;
  }
  int number = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), number);
  if (ec != std::errc() || end != text->data() + text->size() || number < 0) return;
  tag->setItem(name, TagLib::MP4::Item(number, 0));
}

void apply(TagLib::Tag* t, ItemKey key, const std::optional<std::string>& text) {
  auto* tag = static_cast<TagLib::MP4::Tag*>(t);
  if (key == ItemKey::kYear) key = ItemKey::kRecordingDate;
  if (key == ItemKey::kTrackNumber) return apply_track_number(tag, text);
  const char* name = kAtoms[index_of(key)];
  if (!name) return;
  // A numeric genre would show through once the text genre is gone, or sit beside a new one.
  if (key == ItemKey::kGenre) tag->removeItem("gnre");
  if (text) {
    tag->setItem(atom_name(name), TagLib::MP4::Item(TagLib::StringList(from_utf8(*text))));
  } else {
    tag->removeItem(atom_name(name));
  }
}

// The `covr` item holds the covers, which MP4 gives no picture type: each counts as a front cover.
std::optional<std::string> mime_of(const TagLib::MP4::CoverArt& art) {
  switch (art.format()) {
    case TagLib::MP4::CoverArt::JPEG:
      return "image/jpeg";
    case TagLib::MP4::CoverArt::PNG:
      return "image/png";
    case TagLib::MP4::CoverArt::GIF:
      return "image/gif";
    case TagLib::MP4::CoverArt::BMP:
      return "image/bmp";
    default:
      return mime_from_signature(std::string_view(art.data().data(), art.data().size()));
  }
}

void pictures(TagLib::File*, TagLib::Tag* t, size_t limit, std::vector<Picture>& out) {
  auto* tag = static_cast<TagLib::MP4::Tag*>(t);
  if (!tag->contains("covr")) return;
  for (const auto& art : tag->item("covr").toCoverArtList()) {
    if (out.size() >= limit) return;
    Picture p;
    p.type = kFrontCover;
    p.mime = mime_of(art);
    p.data = bytes(art.data());
    out.push_back(std::move(p));
  }
}

void put_front_cover(TagLib::File*, TagLib::Tag* t, const Picture& cover) {
  auto* tag = static_cast<TagLib::MP4::Tag*>(t);
  const auto format = cover.mime == "image/png"   ? TagLib::MP4::CoverArt::PNG
                      : cover.mime == "image/gif" ? TagLib::MP4::CoverArt::GIF
                      : cover.mime == "image/bmp" ? TagLib::MP4::CoverArt::BMP
                                                  : TagLib::MP4::CoverArt::JPEG;
  TagLib::MP4::CoverArtList list;
  list.append(TagLib::MP4::CoverArt(
      format, TagLib::ByteVector(cover.data.data(), static_cast<unsigned>(cover.data.size()))));
  tag->setItem("covr", TagLib::MP4::Item(list));
}

}  // namespace

const char* mp4_written_atom(ItemKey key) {
  return kAtoms[index_of(key == ItemKey::kYear ? ItemKey::kRecordingDate : key)];
}

const TagFormat kMp4Format{TagType::kMp4, fields, list, apply, pictures, put_front_cover, nullptr};

}  // namespace vedided::tags::internal
