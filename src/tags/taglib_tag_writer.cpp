// The TagLib backend of the tag writer: the track is opened beneath the root by descriptor for
// reading and writing (internal/track_beneath.h), handed to the concrete TagLib class of its type
// over an EditStream, the edit is applied to its primary tag and TagLib saves into the stream;
// only then does the new file reach the disk, in place or as a whole (internal/saved_file.h).
#include <fcntl.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tags/internal/guard/reader_bounds.h"
#include "tags/internal/taglib/adts_tag_file.h"
#include "tags/internal/taglib/extended_header.h"
#include "tags/internal/taglib/id3v2_kept_frames.h"
#include "tags/internal/taglib/mp4_freeform_names.h"
#include "tags/internal/taglib/rf64_header.h"
#include "tags/internal/taglib/tag_format.h"
#include "tags/internal/taglib/taglib_open.h"
#include "tags/internal/walks/id3v2_reader.h"
#include "tags/internal/walks/mp4_atoms.h"
#include "tags/internal/walks/ogg_pages.h"
#include "tags/internal/write/edit_stream.h"
#include "tags/internal/write/growth_layout.h"
#include "tags/internal/write/mp4_fragments.h"
#include "tags/internal/write/read_back.h"
#include "tags/internal/write/saved_file.h"
#include "tags/internal/write/track_beneath.h"
#include "tags/tag_writer.h"

namespace vedided::tags {
namespace {

constexpr uint64_t kId3HeaderSize = internal::id3v2::kHeaderSize;

// Where the ID3v2 tag at the head of an MPEG or ADTS file says it ends (its synchsafe size plus
// the 10-byte header; a footer is not counted), nothing when the file starts with none, or the
// failure to read its head.
Result<std::optional<uint64_t>> head_tag_end(const internal::EditStream& stream) {
  if (stream.original_size() < kId3HeaderSize) return std::optional<uint64_t>();
  char h[kId3HeaderSize];
  if (const int err = stream.read_original(h, sizeof h, 0)) return errno_error(err);
  return internal::id3v2::stated_tag_end(std::string_view(h, sizeof h));
}

// The refusal of a file whose head tag claims every byte up to the end or beyond: the tag library
// replaces the whole stated tag with the new one, and with it every audio frame behind it.
Status refuse_tag_to_end(FileType type, const internal::EditStream& stream) {
  if (type != FileType::kMpeg && type != FileType::kAac) return ok_status();
  Result<std::optional<uint64_t>> end = head_tag_end(stream);
  if (!end) return std::move(end).take_error();
  if (!*end) return ok_status();
  if (**end > stream.original_size()) return make_error(std::string(kSizePastEnd));
  if (**end == stream.original_size()) return make_error(std::string(kSizeReachesEnd));
  return ok_status();
}

}  // namespace

Status TaglibTagWriter::write(const TagEdit& edit, FileType type, const SaveRoot& root,
                              const std::filesystem::path& path, SavedTrack* saved) {
  const bool changes_nothing = edit.changes().empty() && !edit.front_cover();
  // An edit that changes nothing writes nothing: the track is only opened, for the caller to read
  // it back.
  Result<internal::TrackBeneath> track =
      internal::open_track_beneath(root, path, changes_nothing ? O_RDONLY : O_RDWR, env());
  if (!track) return std::move(track).take_error();
  if (changes_nothing) {
    if (saved != nullptr) {
      saved->file = UniqueFd(track->file.release());
      saved->folder = std::move(track->folder);
    }
    return ok_status();
  }
  const uint64_t size = track->file.size();
  // Declared before the TagLib file, which reads through it: outlives it.
  internal::EditStream stream(path.string(), track->file.release(), size, env());
  VEDIDED_RETURN_IF_ERROR(refuse_tag_to_end(type, stream));
  // Before the tag library or any check reads the file: what they would read of it is bounded,
  // and the containers whose sizes the tag library would take on trust are what they claim.
  const internal::ByteImage original{size, [&](char* out, size_t length, uint64_t offset) {
                                       return stream.read_original(out, length, offset);
                                     }};
  VEDIDED_RETURN_IF_ERROR(internal::refuse_beyond_reader_bounds(
      type, original,
      type == FileType::kMpeg || type == FileType::kAac ? internal::mpeg_head_tag_offset(stream)
                                                        : std::nullopt));
  VEDIDED_RETURN_IF_ERROR(internal::refuse_atoms_that_do_not_nest(type, original));
  VEDIDED_RETURN_IF_ERROR(internal::refuse_interleaved_streams(type, original));
  VEDIDED_RETURN_IF_ERROR(internal::mend_extended_header(type, stream));
  VEDIDED_RETURN_IF_ERROR(internal::show_rf64_data_size(type, stream));
  auto opened = internal::open_taglib_file_for_writing(type, stream);
  // A read that failed under the tag library looked to it like the end of the file: what it
  // parsed, and would save, may lack bytes it never saw.
  if (const int err = stream.read_error(); err != 0) return errno_error(err);
  if (!opened.ok()) return std::move(opened).take_error();
  internal::FoundTag primary = internal::primary_taglib_tag_for_writing(*opened);
  const internal::TagFormat& format = internal::tag_format(primary.type);
  if (!primary.tag || !format.apply) return make_error("the file cannot hold a tag");
  const internal::NamedItems named = internal::NamedItems::of(edit);
  VEDIDED_RETURN_IF_ERROR(internal::keep_misread_frames(type, stream, primary.tag, named));
  Result<internal::HeldFreeformNames> freeform_names =
      internal::hold_freeform_names(opened->type, stream, primary.tag);
  if (!freeform_names) return std::move(freeform_names).take_error();
  for (const TagEdit::Change& change : edit.changes()) {
    format.apply(primary.tag, change.key, change.text);
  }
  if (edit.front_cover()) {
    if (!format.put_front_cover) return make_error("the file's tag cannot hold a picture");
    format.put_front_cover(opened->file.get(), primary.tag, *edit.front_cover());
  }
  const internal::ExpectedReadBack expected =
      internal::ExpectedReadBack::of(edit, *opened, primary);
  const bool saved_tag = internal::save_primary_tag(*opened);
  if (const int err = stream.read_error(); err != 0) return errno_error(err);
  if (!saved_tag) return make_error("could not write the tag into the file");
  // Written, the new file would lose every byte that size claims (an ID3v2 head whose size runs
  // past the end replaces the whole file with the new tag, audio frames and all).
  if (stream.ran_past_end()) return make_error(std::string(kSizePastEnd));
  VEDIDED_RETURN_IF_ERROR(internal::put_back_freeform_names(*freeform_names, stream));
  VEDIDED_RETURN_IF_ERROR(internal::keep_rf64_header(opened->type, stream));
  // Behind a grown or shrunk tag, a fragmented MP4 file's index and fragment offsets follow
  // the fragments they name.
  VEDIDED_RETURN_IF_ERROR(internal::keep_fragment_offsets(opened->type, stream));
  // A tag that grows at the end of its container laid out to grow in place: what the checks
  // below read is what reaches the disk.
  Result<std::optional<internal::GrowthPlan>> growth =
      internal::lay_out_growth(opened->type, stream);
  if (!growth) return std::move(growth).take_error();
  // A tag the scan would not read back as written, or one that other readers would not find, is
  // no save: refused while nothing is on disk yet.
  // The type the file was opened as: an Ogg file's by the stream it holds.
  // What it reads is what the file holds once written: the caller's reply is taken from it.
  std::optional<TagFieldsCopy> read_back;
  VEDIDED_RETURN_IF_ERROR(
      expected.check(opened->type, stream, saved != nullptr ? &read_back : nullptr));
  UniqueFd written;
  VEDIDED_RETURN_IF_ERROR(internal::commit_edited_file(stream, opened->type, named, *track, env(),
                                                       saved != nullptr ? &written : nullptr,
                                                       growth->has_value() ? &**growth : nullptr));
  if (saved != nullptr) {
    saved->file = std::move(written);
    saved->folder = std::move(track->folder);
    saved->tag = std::move(read_back);
  }
  return ok_status();
}

TagWriteBackend& taglib_tag_writer() {
  static TaglibTagWriter writer(fs::system_env());
  return writer;
}

}  // namespace vedided::tags
