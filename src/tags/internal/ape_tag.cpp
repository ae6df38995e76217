// APE tags: items by case-insensitive key, text or binary.
#include <taglib/apetag.h>

#include "tags/internal/item_keys.h"
#include "tags/internal/tag_format.h"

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

// Some keys have a null entry, which must not reach this conversion. The nulls sit at the same
// places in both tables, so callers test kItems first.
TagLib::String upper_name(ItemKey key) { return TagLib::String(kUpperItems[index_of(key)]); }

// Reads through a pointer it does not own, so the tag must outlive this object.
class Fields final : public TagFields {
 public:
  explicit Fields(const TagLib::APE::Tag* tag) : tag_(tag) {}
  TagType type() const override { return TagType::kApe; }
  std::optional<std::string> text(ItemKey key) const override {
    if (!kItems[index_of(key)]) return std::nullopt;
    const auto& map = tag_->itemListMap();
    auto it = map.find(upper_name(key));
    // An item of the same name that is not of the text type counts as absent here, though list
    // still reports it.
    if (it == map.end() || it->second.type() != TagLib::APE::Item::Text) return std::nullopt;
    TagLib::StringList values = it->second.values();
    if (values.isEmpty()) return std::nullopt;
    std::string out = join(values);
    // The track item may carry more than the number, so it alone passes through number_part.
    if (key == ItemKey::kTrackNumber) return number_part(std::move(out));
    return out;
  }

 private:
  const TagLib::APE::Tag* tag_;
};

// The cast is unchecked: the caller must pass an APE tag, as for list and apply.
std::unique_ptr<TagFields> fields(const TagLib::Tag* tag) {
  return std::make_unique<Fields>(static_cast<const TagLib::APE::Tag*>(tag));
}

void list(const TagLib::Tag* t, std::vector<TagItem>& out) {
  const auto* tag = static_cast<const TagLib::APE::Tag*>(t);
  for (const auto& [name, item] : tag->itemListMap()) {
    std::string raw = utf8(item.key());
    // The map's name is upper-cased and so can be matched against kUpperItems; the item's own key
    // keeps the spelling stored in the file and goes along as `raw`.
    std::string key = listed_key(kUpperItems, utf8(name), raw);
    if (item.type() == TagLib::APE::Item::Text) {
      // An item with several values becomes several entries under one key; other items become one
      // entry, flagged false, with their raw data.
      for (const auto& v : item.values()) out.push_back({key, true, utf8(v)});
    } else {
      out.push_back({key, false, bytes(item.binaryData())});
    }
  }
}

void apply(TagLib::Tag* t, ItemKey key, const std::optional<std::string>& text) {
  auto* tag = static_cast<TagLib::APE::Tag*>(t);
  const char* name = kItems[index_of(key)];
  if (!name) return;
  std::optional<std::string> value = text;
  // The stored track text is combined with the new number, so it has to be read before removeItem
  // below deletes it.
  if (value && key == ItemKey::kTrackNumber) {
    const auto& map = tag->itemListMap();
    auto it = map.find(upper_name(key));
    if (it != map.end() && it->second.type() == TagLib::APE::Item::Text) {
      value = number_keeping_total(utf8(it->second.toString()), *value);
    }
  }
  // Removal comes first in both cases: without a value it is the whole edit, and with one it
  // clears an old item of whatever type.
  tag->removeItem(name);
  if (value) tag->addValue(name, from_utf8(*value), /*replace=*/true);
}

}  // namespace

const TagFormat kApeFormat{TagType::kApe, fields, list, apply};

}  // namespace vedided::tags::internal
