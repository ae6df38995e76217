// RIFF INFO lists of WAV files: four-character chunks; read only (never a file's primary tag).
#include <taglib/infotag.h>

#include "tags/internal/taglib/item_keys.h"
#include "tags/internal/taglib/tag_format.h"

namespace vedided::tags::internal {
namespace {

// One entry per key, at the position index_of gives; a null entry is a key that this tag type has
// no chunk for.
constexpr KeyTable kChunks{"INAM",  nullptr, nullptr, "IART",  nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, "IPRD",  nullptr,
                           nullptr, "ICRD",  "IGNR",  "IPRT",  "ICMT"};

// Holds the tag by plain pointer and does not own it, so the tag must outlive this object.
class Fields final : public TagFields {
 public:
  explicit Fields(const TagLib::RIFF::Info::Tag* tag) : tag_(tag) {}
  TagType type() const override { return TagType::kRiffInfo; }
  std::optional<std::string> text(ItemKey key) const override {
    const char* id = kChunks[index_of(key)];
    if (!id) return std::nullopt;
    TagLib::String value = tag_->fieldText(TagLib::ByteVector(id, 4));
    // fieldText gives an empty string for a missing chunk, so a missing chunk and an empty one
    // both read as nothing.
    if (value.isEmpty()) return std::nullopt;
    std::string out = utf8(value);
    if (key == ItemKey::kTrackNumber) return number_part(std::move(out));
    return out;
  }

 private:
  const TagLib::RIFF::Info::Tag* tag_;
};

std::unique_ptr<TagFields> fields(const TagLib::Tag* tag, const OpenedTaglibFile*) {
  return std::make_unique<Fields>(static_cast<const TagLib::RIFF::Info::Tag*>(tag));
}

// Unlike text, this passes on empty values and gives the track number whole, without number_part.
void list(const TagLib::Tag* t, std::vector<TagItem>& out) {
  const auto* tag = static_cast<const TagLib::RIFF::Info::Tag*>(t);
  for (const auto& [id, value] : tag->fieldListMap()) {
    std::string raw = bytes(id);
    out.push_back({listed_key(kChunks, raw, raw), true, utf8(value)});
  }
}

}  // namespace

// The null entries are apply, pictures, put_front_cover and read_as_saved, so a caller must test
// those before calling them.
const TagFormat kRiffInfoFormat{
    TagType::kRiffInfo, fields, list, nullptr, nullptr, nullptr, nullptr};

}  // namespace vedided::tags::internal
