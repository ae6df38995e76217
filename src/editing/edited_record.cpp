/*
 * Covers both ends of a tag edit: reading a file's tags beforehand and gathering its record data
 * after the save. The two ways of opening differ only in how they reach the file; one shared
 * reader turns either result into a TagOpen.
 */
#include "editing/edited_record.h"

#include <utility>

#include "common/clock.h"
#include "common/open_file.h"
#include "editing/file_facts.h"
#include "editing/track_rename_at.h"
#include "library/track_identity.h"
#include "scan/quick_hash.h"
#include "scan/scan_paths.h"

namespace vedided::editing {

Result<library::TrackRecordParts> saved_track_parts(const library::LibraryRoot& root,
                                                    const tags::SavedTrack& saved,
                                                    const std::filesystem::path& file,
                                                    fs::FsEnv& env) {
  if (saved.file.get() < 0) return Error{"the saved file cannot be read back"};
  Result<FileFacts> facts = read_file_facts_at(saved.file.get());
  if (!facts) return Error{"metadata failed: " + facts.error()};
  // Hash and size come from the same descriptor, so they describe one file even if the name is
  // given to another meanwhile.
  Result<std::string> hash = scan::quick_file_hash_at(saved.file.get(), env);
  if (!hash) return std::move(hash).take_error();

  library::RecordPath place = library::record_path(root, file);
  library::TrackRecordParts parts;
  // A modification time before the epoch is recorded as 0 here; it does not fail the record.
  parts.place = {std::move(place.rel_path), std::move(place.abs_path), scan::file_name_text(file),
                 facts->size, facts->modified_ms.value_or(0)};
  parts.file_hash = std::move(*hash);
  parts.format = scan::format_of(file);
  parts.system_modified_at = now_millis();
  return parts;
}

namespace {

// The tag library's read of the file just opened (or the open's failure).
TagOpen tag_open_of(const Result<fs::OpenFile>& opened, const std::filesystem::path& file) {
  TagOpen out;
  // Failures are returned inside the value, with the step that failed, and the remaining fields
  // keep their defaults.
  if (!opened) {
    out.failed = TagOpenStep::kOpen;
    out.cause = opened.error();
    return out;
  }
  Result<tags::TaggedFile> tagged = tags::TaggedFile::open_at(opened->fd(), file);
  if (!tagged) {
    out.failed = TagOpenStep::kRead;
    out.cause = tagged.error();
    return out;
  }
  out.type = tagged->file_type();
  // A missing primary tag is not a failure: ok() stays true, so callers that need a tag must test
  // this flag as well.
  out.has_primary_tag = tagged->primary_tag() != nullptr;
  if (out.has_primary_tag) {
    out.held = tags::held_track_tags(*tagged->primary_tag());
    out.shown = tags::shown_track_tags(*tagged->primary_tag(), file);
    out.stored = tags::TagFieldsCopy(tagged->primary_tag());
  }
  return out;
}

}  // namespace

TagOpen open_for_tag_edit(const std::filesystem::path& file) {
  return tag_open_of(fs::open_regular(file), file);
}

TagOpen open_for_tag_edit_at(int folder, const std::filesystem::path& file, fs::FsEnv& env) {
  // Only the last component of the path is opened in the folder; the full path goes along to the
  // tag reader.
  return tag_open_of(open_track_at(folder, file.filename().string(), env), file);
}

}  // namespace vedided::editing
