// Xiph (Vorbis) comments: named fields, each with any number of values.
#include <taglib/xiphcomment.h>

#include "tags/internal/item_keys.h"
#include "tags/internal/tag_format.h"

namespace vedided::tags::internal {
namespace {

// Entries stand in ItemKey order, since index_of(key) picks the name. A nullptr marks a key
// without a Xiph field: reading it gives nothing and writing it does nothing.
constexpr KeyTable kFields{"TITLE",       "SUBTITLE", "GROUPING", "ARTIST",   "ALBUMARTIST",
                           "PERFORMER",   "COMPOSER", "AUTHOR",   "LYRICIST", nullptr,
                           "ALBUM",       nullptr,    "YEAR",     "DATE",     "GENRE",
                           "TRACKNUMBER", "COMMENT"};

// Keeps only a pointer to the tag, so the tag must outlive this object.
class Fields final : public TagFields {
 public:
  explicit Fields(const TagLib::Ogg::XiphComment* tag) : tag_(tag) {}
  TagType type() const override { return TagType::kXiphComment; }
  std::optional<std::string> text(ItemKey key) const override {
    const char* name = kFields[index_of(key)];
    if (!name) return std::nullopt;
    const auto& map = tag_->fieldListMap();
    auto it = map.find(TagLib::String(name));
    // A field listed with no values counts as absent, so join is not given an empty list.
    if (it == map.end() || it->second.isEmpty()) return std::nullopt;
    std::string out = join(it->second);
    if (key == ItemKey::kTrackNumber) return number_part(std::move(out));
    return out;
  }

 private:
  const TagLib::Ogg::XiphComment* tag_;
};

// The cast is unchecked here and in list and apply: the caller must pass a Xiph comment.
std::unique_ptr<TagFields> fields(const TagLib::Tag* tag) {
  return std::make_unique<Fields>(static_cast<const TagLib::Ogg::XiphComment*>(tag));
}

void list(const TagLib::Tag* t, std::vector<TagItem>& out) {
  const auto* tag = static_cast<const TagLib::Ogg::XiphComment*>(t);
  for (const auto& [name, values] : tag->fieldListMap()) {
    std::string raw = utf8(name);
    std::string key = listed_key(kFields, upper_ascii(raw), raw);
    // A field with several values gives one item per value, all under the same key.
    for (const auto& v : values) out.push_back({key, true, utf8(v)});
  }
}

void apply(TagLib::Tag* t, ItemKey key, const std::optional<std::string>& text) {
  auto* tag = static_cast<TagLib::Ogg::XiphComment*>(t);
  // The year is written as the recording date; a plain YEAR field would be read before it and
  // hide the edit, so it goes.
  if (key == ItemKey::kYear) {
    tag->removeFields("YEAR");
    key = ItemKey::kRecordingDate;
  }
  const char* name = kFields[index_of(key)];
  if (!name) return;
  // A copy, because the track number may be rewritten below.
  std::optional<std::string> value = text;
  if (value && key == ItemKey::kTrackNumber) {
    const auto& map = tag->fieldListMap();
    auto it = map.find(name);
    if (it != map.end() && !it->second.isEmpty()) {
      // The old value must be read before removeFields drops it; only the first of several counts.
      value = number_keeping_total(utf8(it->second.front()), *value);
    }
  }
  // With no value, this removal is the whole edit; for the year, both YEAR and DATE are then gone.
  tag->removeFields(name);
  if (value) tag->addField(name, from_utf8(*value), /*replace=*/true);
}

}  // namespace

const TagFormat kXiphFormat{TagType::kXiphComment, fields, list, apply};

}  // namespace vedided::tags::internal
