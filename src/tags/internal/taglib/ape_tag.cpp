// APE tags: items by case-insensitive key, text or binary.
#include <taglib/apetag.h>

#include <array>

#include "tags/internal/taglib/item_keys.h"
#include "tags/internal/taglib/tag_format.h"

namespace vedided::tags::internal {
namespace {

// The keys as written; TagLib finds items by their upper-cased key.
constexpr KeyTable kItems{"Title",    "Subtitle", "Grouping", "Artist", "Album Artist", "Performer",
                          "Composer", "Writer",   "Lyricist", nullptr,  "Album",        nullptr,
                          "Year",     nullptr,    "Genre",    "Track",  "Comment"};

// The same keys upper-cased, as TagLib lists them.
constexpr KeyTable kUpperItems{"TITLE",     "SUBTITLE", "GROUPING", "ARTIST",   "ALBUM ARTIST",
                               "PERFORMER", "COMPOSER", "WRITER",   "LYRICIST", nullptr,
                               "ALBUM",     nullptr,    "YEAR",     nullptr,    "GENRE",
                               "TRACK",     "COMMENT"};

// Callers must first check that the key has an entry: a null one would go into the String
// constructor. The upper-cased form is needed because itemListMap() is searched directly here,
// without the case folding that removeItem and addValue do themselves.
TagLib::String upper_name(ItemKey key) { return TagLib::String(kUpperItems[index_of(key)]); }

// Borrows the tag, so it must not outlive it. Each call looks the item up again and nothing is
// cached.
class Fields final : public TagFields {
 public:
  explicit Fields(const TagLib::APE::Tag* tag) : tag_(tag) {}
  TagType type() const override { return TagType::kApe; }
  std::optional<std::string> text(ItemKey key) const override {
    // Keys with a null entry in the table have no APE item, and leaving here keeps the null away
    // from upper_name.
    if (!kItems[index_of(key)]) return std::nullopt;
    const auto& map = tag_->itemListMap();
    auto it = map.find(upper_name(key));
    // A binary item or locator stored under a text key counts as absent, as does a text item
    // without values.
    if (it == map.end() || it->second.type() != TagLib::APE::Item::Text) return std::nullopt;
    TagLib::StringList values = it->second.values();
    if (values.isEmpty()) return std::nullopt;
    std::string out = join(values);
    // Only the track number is cut down with number_part; every other key returns its joined
    // values unchanged.
    if (key == ItemKey::kTrackNumber) return number_part(std::move(out));
    return out;
  }

 private:
  const TagLib::APE::Tag* tag_;
};

// The cast is unchecked, so `tag` must really be an APE tag. The opened file is not needed, since
// all values come from the tag itself.
std::unique_ptr<TagFields> fields(const TagLib::Tag* tag, const OpenedTaglibFile*) {
  return std::make_unique<Fields>(static_cast<const TagLib::APE::Tag*>(tag));
}

// Gives one entry per value: a text item with three values becomes three entries with the same
// key, in stored order. A text item without values gives none.
void list(const TagLib::Tag* t, std::vector<TagItem>& out) {
  const auto* tag = static_cast<const TagLib::APE::Tag*>(t);
  for (const auto& [name, item] : tag->itemListMap()) {
    // The map's name is upper-cased, while the item's own key keeps the spelling of the file. The
    // first is matched against kUpperItems and the second is passed along as the raw name.
    std::string raw = utf8(item.key());
    std::string key = listed_key(kUpperItems, utf8(name), raw);
    if (item.type() == TagLib::APE::Item::Text) {
      for (const auto& v : item.values()) out.push_back({key, true, utf8(v)});
    } else {
      // Anything but text, so locators as well as binary items, is listed once as raw bytes and
      // marked as not text.
      out.push_back({key, false, bytes(item.binaryData())});
    }
  }
}

// Replaces the whole item: several old values become the one new value, and no text means the item
// is only removed. A key without an APE name changes nothing. The change is made in memory only.
void apply(TagLib::Tag* t, ItemKey key, const std::optional<std::string>& text) {
  auto* tag = static_cast<TagLib::APE::Tag*>(t);
  const char* name = kItems[index_of(key)];
  if (!name) return;
  tag->removeItem(name);
  if (text) tag->addValue(name, from_utf8(*text), /*replace=*/true);
}

// Binary items "Cover Art (Front)" and the like, one per picture type (ID3v2 numbering), each
// holding a description, a NUL byte and the image.
constexpr std::array<const char*, 21> kPictureKeys{"Cover Art (Other)",
                                                   "Cover Art (Png Icon)",
                                                   "Cover Art (Icon)",
                                                   "Cover Art (Front)",
                                                   "Cover Art (Back)",
                                                   "Cover Art (Leaflet)",
                                                   "Cover Art (Media)",
                                                   "Cover Art (Lead Artist)",
                                                   "Cover Art (Artist)",
                                                   "Cover Art (Conductor)",
                                                   "Cover Art (Band)",
                                                   "Cover Art (Composer)",
                                                   "Cover Art (Lyricist)",
                                                   "Cover Art (Recording Location)",
                                                   "Cover Art (During Recording)",
                                                   "Cover Art (During Performance)",
                                                   "Cover Art (Video Capture)",
                                                   "Cover Art (Fish)",
                                                   "Cover Art (Illustration)",
                                                   "Cover Art (Band Logotype)",
                                                   "Cover Art (Publisher Logotype)"};

// The index in kPictureKeys is the picture type, so the order of that table must not change:
// "COVER ART (FRONT)" matches entry 3 and gives type 3. The table's keys are upper-cased for the
// comparison because the map's names are.
std::optional<int> picture_type(const TagLib::String& upper_key) {
  for (size_t i = 0; i < kPictureKeys.size(); ++i) {
    if (TagLib::String(kPictureKeys[i]).upper() == upper_key) return static_cast<int>(i);
  }
  return std::nullopt;
}

void pictures(TagLib::File*, TagLib::Tag* t, size_t limit, std::vector<Picture>& out) {
  const auto* tag = static_cast<const TagLib::APE::Tag*>(t);
  for (const auto& [name, item] : tag->itemListMap()) {
    // `limit` bounds the size of `out` as a whole, including pictures that were there before this
    // call.
    if (out.size() >= limit) return;
    std::optional<int> type = picture_type(name);
    if (!type || item.type() != TagLib::APE::Item::Binary) continue;
    const TagLib::ByteVector value = item.binaryData();
    const int nul = value.find('\0');
    Picture p;
    p.type = *type;
    // The image starts after the first NUL: with "ab", NUL, image, the NUL is at 2 and the image
    // at 3. With a NUL at 0 there is no description and the image starts at 1; without a NUL the
    // whole value is the image.
    const unsigned start = nul < 0 ? 0 : static_cast<unsigned>(nul) + 1;
    if (nul > 0) p.description = std::string(value.data(), static_cast<size_t>(nul));
    p.data.assign(value.data() + start, value.size() - start);
    // The item stores no MIME type, so it is worked out from the image's bytes.
    p.mime = mime_from_signature(p.data);
    out.push_back(std::move(p));
  }
}

// Writes the layout that pictures() reads back. Only the front cover item is replaced; pictures of
// other types stay.
void put_front_cover(TagLib::File*, TagLib::Tag* t, const Picture& cover) {
  auto* tag = static_cast<TagLib::APE::Tag*>(t);
  const char* key = kPictureKeys[kFrontCover];
  tag->removeItem(key);
  TagLib::ByteVector value;
  // Taken as a C string, the description ends at its first NUL, so the separator added next is the
  // first NUL of the value.
  if (cover.description) value.append(TagLib::ByteVector(cover.description->c_str()));
  // Added even without a description, so that a reader looking for the first NUL does not find one
  // inside the image.
  value.append('\0');
  value.append(TagLib::ByteVector(cover.data.data(), static_cast<unsigned>(cover.data.size())));
  tag->setItem(key, TagLib::APE::Item(key, value, /*binary=*/true));
}

}  // namespace

// The functions above are local to this file; other code reaches them through this table.
const TagFormat kApeFormat{TagType::kApe, fields, list, apply, pictures, put_front_cover, nullptr};

}  // namespace vedided::tags::internal
