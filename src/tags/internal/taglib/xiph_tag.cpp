// Xiph (Vorbis) comments: named fields, each with any number of values.
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/xiphcomment.h>

#include "tags/internal/taglib/item_keys.h"
#include "tags/internal/taglib/ogg_flac_file.h"
#include "tags/internal/taglib/tag_format.h"

namespace vedided::tags::internal {
namespace {

// Indexed by index_of(ItemKey), so the order here must follow the item keys. A null entry is a key
// that has no field in these comments: reading it gives nothing and writing it changes nothing.
constexpr KeyTable kFields{"TITLE",       "SUBTITLE", "GROUPING", "ARTIST",   "ALBUMARTIST",
                           "PERFORMER",   "COMPOSER", "AUTHOR",   "LYRICIST", nullptr,
                           "ALBUM",       nullptr,    "YEAR",     "DATE",     "GENRE",
                           "TRACKNUMBER", "COMMENT"};

// Borrows the comment without owning it, so the opened file must outlive this reader.
class Fields final : public TagFields {
 public:
  explicit Fields(const TagLib::Ogg::XiphComment* tag) : tag_(tag) {}
  TagType type() const override { return TagType::kXiphComment; }
  std::optional<std::string> text(ItemKey key) const override {
    const char* name = kFields[index_of(key)];
    if (!name) return std::nullopt;
    const auto& map = tag_->fieldListMap();
    auto it = map.find(TagLib::String(name));
    // A field listed without values counts as absent. Several values come back as one joined text.
    if (it == map.end() || it->second.isEmpty()) return std::nullopt;
    std::string out = join(it->second);
    if (key == ItemKey::kTrackNumber) return number_part(std::move(out));
    return out;
  }

 private:
  const TagLib::Ogg::XiphComment* tag_;
};

// The cast is unchecked: callers must pass a Xiph comment, the type kXiphFormat is registered
// under.
std::unique_ptr<TagFields> fields(const TagLib::Tag* tag, const OpenedTaglibFile*) {
  return std::make_unique<Fields>(static_cast<const TagLib::Ogg::XiphComment*>(tag));
}

void list(const TagLib::Tag* t, std::vector<TagItem>& out) {
  const auto* tag = static_cast<const TagLib::Ogg::XiphComment*>(t);
  for (const auto& [name, values] : tag->fieldListMap()) {
    std::string raw = utf8(name);
    std::string key = listed_key(kFields, upper_ascii(raw), raw);
    // Each value becomes an item of its own under the same key, so two ARTIST values give two
    // items here where text() gives one joined text.
    for (const auto& v : values) out.push_back({key, true, utf8(v)});
  }
}

void apply(TagLib::Tag* t, ItemKey key, const std::optional<std::string>& text) {
  auto* tag = static_cast<TagLib::Ogg::XiphComment*>(t);
  // The year is written as the recording date; a plain YEAR field would be read before it and
  // hide the edit, so it goes.
  if (key == ItemKey::kYear) tag->removeFields("YEAR");
  const char* name = xiph_written_field(key);
  if (!name) return;
  // Removing comes first so that an empty optional deletes the field, while a given text replaces
  // all its former values by one.
  tag->removeFields(name);
  if (text) tag->addField(name, from_utf8(*text), /*replace=*/true);
}

Picture from_flac(const TagLib::FLAC::Picture& pic) {
  Picture p;
  p.type = static_cast<int>(pic.type());
  // An empty MIME type or description is left unset, so callers see it as missing and not as an
  // empty text.
  if (!pic.mimeType().isEmpty()) p.mime = utf8(pic.mimeType());
  if (!pic.description().isEmpty()) p.description = utf8(pic.description());
  p.data = bytes(pic.data());
  return p;
}

void append_pictures(const TagLib::List<TagLib::FLAC::Picture*>& list, size_t limit,
                     std::vector<Picture>& out) {
  for (const auto* pic : list) {
    // The limit counts what `out` already holds: with a limit of 1, a picture block of a FLAC file
    // leaves no room for those in the comment.
    if (out.size() >= limit) return;
    out.push_back(from_flac(*pic));
  }
}

// A FLAC file's PICTURE blocks first, then pictures inside the comment
// (METADATA_BLOCK_PICTURE, where Ogg streams keep them).
void pictures(TagLib::File* file, TagLib::Tag* t, size_t limit, std::vector<Picture>& out) {
  if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
    append_pictures(flac->pictureList(), limit, out);
  }
  append_pictures(static_cast<TagLib::Ogg::XiphComment*>(t)->pictureList(), limit, out);
}

template <class Holder>
void remove_front_covers(Holder* holder) {
  // Matches are gathered before any is removed, so the loop never runs over a list that
  // removePicture is changing. Removal also deletes the picture, and its pointer is dead
  // afterwards.
  TagLib::List<TagLib::FLAC::Picture*> fronts;
  for (auto* pic : holder->pictureList()) {
    if (pic->type() == TagLib::FLAC::Picture::FrontCover) fronts.append(pic);
  }
  for (auto* pic : fronts) holder->removePicture(pic, /*del=*/true);
}

void put_front_cover(TagLib::File* file, TagLib::Tag* t, const Picture& cover) {
  auto* comment = static_cast<TagLib::Ogg::XiphComment*>(t);
  auto* pic = new TagLib::FLAC::Picture;
  pic->setType(TagLib::FLAC::Picture::FrontCover);
  if (cover.mime) pic->setMimeType(from_utf8(*cover.mime));
  if (cover.description) pic->setDescription(from_utf8(*cover.description));
  pic->setData(TagLib::ByteVector(cover.data.data(), static_cast<unsigned>(cover.data.size())));
  // Old front covers must go before the new one is added, since it has the same type and would be
  // deleted with them. Pictures of other types stay.
  remove_front_covers(comment);
  if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
    remove_front_covers(flac);
    // The file takes ownership of the picture. The comment lost its front covers above, so only
    // this block holds one.
    flac->addPicture(pic);
    return;
  }
  // An Ogg FLAC stream may keep covers in PICTURE blocks of its own beside the comment.
  if (auto* ogg_flac = dynamic_cast<OggFlacFile*>(file)) ogg_flac->drop_front_cover_blocks();
  comment->addPicture(pic);
}

}  // namespace

const char* xiph_written_field(ItemKey key) {
  return kFields[index_of(key == ItemKey::kYear ? ItemKey::kRecordingDate : key)];
}

const TagFormat kXiphFormat{TagType::kXiphComment, fields, list, apply, pictures,
                            put_front_cover,       nullptr};

}  // namespace vedided::tags::internal
