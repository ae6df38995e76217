// ID3v1: the fixed fields at a file's end; read only (never a file's primary tag).
#include <taglib/id3v1tag.h>

#include "tags/internal/taglib/item_keys.h"
#include "tags/internal/taglib/tag_format.h"

namespace vedided::tags::internal {
namespace {

// Reads each item straight from the TagLib tag when asked and caches nothing. The tag is borrowed,
// so it must outlive this object.
class Fields final : public TagFields {
 public:
  explicit Fields(const TagLib::ID3v1::Tag* tag) : tag_(tag) {}
  TagType type() const override { return TagType::kId3v1; }
  std::optional<std::string> text(ItemKey key) const override {
    TagLib::String value;
    switch (key) {
      case ItemKey::kTrackTitle:
        value = tag_->title();
        break;
      case ItemKey::kTrackArtist:
        value = tag_->artist();
        break;
      case ItemKey::kAlbumTitle:
        value = tag_->album();
        break;
      case ItemKey::kYear:
        // TagLib gives the year as a number, with 0 for an unset one, so 0 becomes no value rather
        // than the text "0".
        if (tag_->year() == 0) return std::nullopt;
        return std::to_string(tag_->year());
      case ItemKey::kGenre:
        value = tag_->genre();
        break;
      case ItemKey::kComment:
        value = tag_->comment();
        break;
      case ItemKey::kTrackNumber:
        if (tag_->track() == 0) return std::nullopt;
        return std::to_string(tag_->track());
      default:
        return std::nullopt;
    }
    // An empty field counts as absent, so list() leaves it out.
    if (value.isEmpty()) return std::nullopt;
    return utf8(value);
  }

 private:
  const TagLib::ID3v1::Tag* tag_;
};

std::unique_ptr<TagFields> fields(const TagLib::Tag* tag, const OpenedTaglibFile*) {
  // The cast is unchecked: the tag passed in must be an ID3v1 one.
  return std::make_unique<Fields>(static_cast<const TagLib::ID3v1::Tag*>(tag));
}

void list(const TagLib::Tag* tag, std::vector<TagItem>& out) {
  Fields fields(static_cast<const TagLib::ID3v1::Tag*>(tag));
  for (ItemKey key : {ItemKey::kTrackTitle, ItemKey::kTrackArtist, ItemKey::kAlbumTitle,
                      ItemKey::kYear, ItemKey::kComment, ItemKey::kGenre, ItemKey::kTrackNumber}) {
    // Going through text() keeps the listing in step with single lookups: a track of 0 or an empty
    // title adds no entry.
    if (auto v = fields.text(key)) out.push_back({std::string(item_key_name(key)), true, *v});
  }
}

}  // namespace

// The null entries are the slots that kId3v2Format fills with apply, pictures, put_front_cover and
// read_as_saved; calling through one would crash, so test it first.
const TagFormat kId3v1Format{TagType::kId3v1, fields, list, nullptr, nullptr, nullptr, nullptr};

}  // namespace vedided::tags::internal
