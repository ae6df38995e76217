// The TagLib backend of the tag writer: the track is opened beneath the root by descriptor for
// reading and writing (internal/track_beneath.h), handed to the concrete TagLib class of its type
// over an EditStream, the edit is applied to its primary tag and TagLib saves into the stream;
// only then does the new file reach the disk, in place or as a whole (internal/saved_file.h).
#include <fcntl.h>

#include <memory>
#include <string>

#include "tags/internal/edit_stream.h"
#include "tags/internal/saved_file.h"
#include "tags/internal/tag_format.h"
#include "tags/internal/taglib_open.h"
#include "tags/internal/track_beneath.h"
#include "tags/tag_writer.h"

namespace vedided::tags {

Status TaglibTagWriter::write(const TagEdit& edit, FileType type, const std::filesystem::path& root,
                              const std::filesystem::path& path, SavedTrack* saved) {
  Result<internal::TrackBeneath> track = internal::open_track_beneath(root, path, O_RDWR);
  if (!track) return std::move(track).take_error();
  const uint64_t size = track->file.size();
  auto owned = std::make_unique<internal::EditStream>(path.string(), track->file.release(), size);
  internal::EditStream& stream = *owned;
  auto opened = internal::open_taglib_file_for_writing(type, std::move(owned));
  if (!opened.ok()) return std::move(opened).take_error();
  internal::FoundTag primary = internal::primary_taglib_tag_for_writing(*opened);
  const internal::TagFormat& format = internal::tag_format(primary.type);
  if (!primary.tag || !format.apply) return make_error("the file cannot hold a tag");
  for (const TagEdit::Change& change : edit.changes()) {
    format.apply(primary.tag, change.key, change.text);
  }
  if (edit.front_cover()) {
    if (!format.put_front_cover) return make_error("the file's tag cannot hold a picture");
    format.put_front_cover(opened->file.get(), primary.tag, *edit.front_cover());
  }
  if (!internal::save_primary_tag(*opened)) {
    return make_error("could not write the tag into the file");
  }
  // Written, the new file would lose every byte that size claims (an ID3v2 head whose size runs
  // past the end replaces the whole file with the new tag, audio frames and all).
  if (stream.ran_past_end()) return make_error(std::string(kSizePastEnd));
  UniqueFd written;
  VEDIDED_RETURN_IF_ERROR(
      internal::commit_edited_file(stream, *track, env_, saved != nullptr ? &written : nullptr));
  if (saved != nullptr) {
    saved->file = std::move(written);
    saved->folder = std::move(track->folder);
  }
  return ok_status();
}

TagWriteBackend& taglib_tag_writer() {
  static TaglibTagWriter writer;
  return writer;
}

}  // namespace vedided::tags
