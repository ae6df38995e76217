// The record of an audio file that an edit has just saved: what both metadata edits compute from
// the file itself (identity, name, size, times, quick hash, format) before they add the tag fields
// and what else each keeps. Blocking; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/fs_env.h"
#include "common/result.h"
#include "library/track_identity.h"
#include "library/track_record.h"
#include "tags/file_type.h"
#include "tags/tag_fields_copy.h"
#include "tags/tag_writer.h"
#include "tags/tagged_file.h"
#include "tags/track_tags.h"

namespace vedided::editing {

// The parts of the record of a file that a save just wrote (tags::SavedTrack): `relPath` (hence
// `id`) and `absPath` of `file`, its canonical path, under `root` (library::record_path), `name`
// and `format` from its name, and `size`, `lastModified` and `fileHash` from the saved file's
// descriptor, never from a name looked up again; `source` "scanned", `version` 2,
// `systemModifiedAt` now, `acoustId` empty, no tag fields. Errors: "metadata failed: {}", "the
// saved file cannot be read back" (the save gave no descriptor), then the quick hash's own texts;
// the hash reads through `env`.
Result<library::TrackRecordParts> saved_track_parts(const library::LibraryRoot& root,
                                                    const tags::SavedTrack& saved,
                                                    const std::filesystem::path& file,
                                                    fs::FsEnv& env);

// An audio file read by the tag library before an edit, in two steps that the commands answer
// differently: the open (the file cannot be opened for reading) and the read (an unknown type,
// whose cause is "No format could be determined from the provided file", or content the reader
// rejects). `cause` is the system's or the tag library's text.
enum class TagOpenStep { kNone, kOpen, kRead };
inline constexpr const char* kOpenTagFailed = "open tag failed: ";
struct TagOpen {
  TagOpenStep failed = TagOpenStep::kNone;
  std::string cause;
  tags::FileType type = tags::FileType::kMpeg;
  bool has_primary_tag = false;
  tags::HeldTags held;                  // what the primary tag holds (nothing without one)
  tags::TrackTags shown;                // what the library shows for it (read_track_tags' fields)
  tags::TagFieldsCopy stored{nullptr};  // each key's text as the primary tag stores it

  bool ok() const { return failed == TagOpenStep::kNone; }
};
TagOpen open_for_tag_edit(const std::filesystem::path& file);
// The same for the file named by `file`'s last component in the folder open as `folder`, the name
// not followed when it is a link; the open goes through `env`.
TagOpen open_for_tag_edit_at(int folder, const std::filesystem::path& file, fs::FsEnv& env);

}  // namespace vedided::editing
