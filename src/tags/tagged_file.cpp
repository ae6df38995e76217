/*
 * Opens an audio file through TagLib and answers questions about its tags in format-neutral terms.
 * Both open functions take the file type from the path, have the internal opener build the reader
 * and hand the result to adopt, which keeps the open file and wraps its primary tag, when there is
 * one, for lookups by key. The tag list and the first picture are not cached: each call walks the
 * present tags of the open file again and uses the format entry for each tag's type.
 */
#include "tags/tagged_file.h"

#include <taglib/audioproperties.h>

#include <array>

#include "tags/internal/taglib/item_keys.h"
#include "tags/internal/taglib/tag_format.h"
#include "tags/internal/taglib/taglib_open.h"

namespace vedided::tags {
namespace {

using internal::FoundTag;
using internal::OpenedTaglibFile;

// index_of(key) picks the entry, so the order here has to follow that index. TagContents::text
// compares these same strings with the stored item keys, so a renamed entry would no longer match
// items listed under the old name.
constexpr std::array<std::string_view, internal::kKeyCount> kKeyNames{
    "TrackTitle",  "TrackSubtitle",  "ContentGroup", "TrackArtist",
    "AlbumArtist", "Performer",      "Composer",     "Writer",
    "Lyricist",    "OriginalArtist", "AlbumTitle",   "OriginalAlbumTitle",
    "Year",        "RecordingDate",  "Genre",        "TrackNumber",
    "Comment"};

}  // namespace

std::string_view item_key_name(ItemKey key) { return kKeyNames[internal::index_of(key)]; }

std::optional<std::string> TagContents::text(ItemKey key) const {
  std::string_view name = item_key_name(key);
  for (const auto& item : items) {
    if (item.is_text && item.key == name) {
      // Only the answer is cut down: an item "TrackNumber" holding "3/12" gives "3" here, while
      // items keeps "3/12".
      return key == ItemKey::kTrackNumber ? internal::number_part(item.value) : item.value;
    }
  }
  return std::nullopt;
}

// Members are destroyed in reverse order, so primary, which is built from pointers into opened,
// goes before the file it reads.
struct TaggedFile::Impl {
  OpenedTaglibFile opened;
  std::unique_ptr<TagFields> primary;
};

TaggedFile::TaggedFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TaggedFile::TaggedFile(TaggedFile&&) noexcept = default;
TaggedFile& TaggedFile::operator=(TaggedFile&&) noexcept = default;
// The moves and the destructor are defaulted here because unique_ptr needs the complete Impl to
// delete it. A moved-from object holds no Impl and may only be assigned to or destroyed.
TaggedFile::~TaggedFile() = default;

Result<TaggedFile> TaggedFile::open(const std::filesystem::path& path, OpenOptions options) {
  std::optional<FileType> type = file_type_of(path);
  if (!type) return make_error(std::string(kUnknownFormatText));
  return adopt(internal::open_taglib_file(*type, path, options.read_audio_properties));
}

Result<TaggedFile> TaggedFile::open_at(int fd, const std::filesystem::path& path,
                                       OpenOptions options) {
  std::optional<FileType> type = file_type_of(path);
  if (!type) return make_error(std::string(kUnknownFormatText));
  return adopt(internal::open_taglib_file_at(*type, path, fd, options.read_audio_properties));
}

Result<TaggedFile> TaggedFile::adopt(Result<internal::OpenedTaglibFile> opened) {
  if (!opened.ok()) return std::move(opened).take_error();
  auto impl = std::make_unique<Impl>();
  // The file moves to its final place on the heap before the primary tag is wrapped, since
  // fields() is given the address of impl->opened. Moving the TaggedFile later moves only the
  // pointer to Impl, so that address holds.
  impl->opened = std::move(opened).value();
  FoundTag primary = internal::primary_taglib_tag(impl->opened);
  if (primary.tag) {
    impl->primary = internal::tag_format(primary.type).fields(primary.tag, &impl->opened);
  }
  return TaggedFile(std::move(impl));
}

FileType TaggedFile::file_type() const { return impl_->opened.type; }

const TagFields* TaggedFile::primary_tag() const { return impl_->primary.get(); }

std::vector<TagContents> TaggedFile::tags() const {
  std::vector<TagContents> out;
  for (const FoundTag& found : internal::present_taglib_tags(impl_->opened)) {
    TagContents contents;
    contents.tag_type = found.type;
    internal::tag_format(found.type).list(found.tag, contents.items);
    out.push_back(std::move(contents));
  }
  return out;
}

std::optional<Picture> TaggedFile::first_picture() const {
  std::vector<Picture> found;
  for (const FoundTag& tag : internal::present_taglib_tags(impl_->opened)) {
    const internal::TagFormat& format = internal::tag_format(tag.type);
    // A format without a picture function is passed over, and the search goes on with the next
    // tag.
    if (!format.pictures) continue;
    format.pictures(impl_->opened.file.get(), tag.tag, 1, found);
    if (!found.empty()) return std::move(found.front());
  }
  return std::nullopt;
}

}  // namespace vedided::tags
