// update_track_metadata: the metadata editor's edit of one track. Optionally renames the file (and
// its ".lrc" lyric file) in its folder, writes the fields the edit changes into the file's primary
// tag (beneath the library root by descriptor; a field sent as the library shows it or as the file
// stores it is no change, and an edit with no change writes nothing), and stores the rebuilt
// record in `library.json`. The
// rename and the read before the save work in the track's folder opened beneath the root opened
// once (track_rename_at.h), and the save and the cache cycle beneath that same root. A failure
// after the rename renames the files back, so the library never points at a name that is gone. Main
// thread (the command); the library root stays locked for the whole call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/fs_env.h"
#include "common/result.h"
#include "library/track.h"
#include "shell/app_state.h"
#include "tags/tag_writer.h"

namespace vedided::editing {

struct TrackMetadataUpdate {
  std::string abs_path;
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> year;
  std::optional<std::string> genre;
  std::optional<std::uint32_t> track_number;
  std::optional<std::string> file_name;  // a name with a '.' is taken whole
  std::optional<std::string> country;    // the three kept only in library.json
  std::optional<std::string> artist_type;
  std::optional<std::string> artist_gender;
};

// What the edit works through: the opens beneath the root, the renames and the cache cycle go to
// `fs`, the tag write to `tags`.
struct EditSeams {
  fs::FsEnv* fs = &fs::system_env();
  tags::TagWriteBackend* tags = &tags::taglib_tag_writer();
};

// The track's new record (tag fields read back from the saved file; acoustId, duration and bitrate
// from the cached record; hasLyric from the lyric file beside it). Errors in step order: the path
// guard's (a folder: "open tag failed: " and refuse_folder's text), the name check's, kNameTaken,
// "rename failed: {}", "rename lrc failed: {}", "open tag failed: {}", "read tag failed: {}", "save
// tag failed: {}" (a file beyond its readers' bounds among them, refused before the tag library
// reads it: tags::beyond_reader_bounds), "metadata failed: {}", the quick hash's; a failure before
// the tag is saved gives a renamed file its old names back. The library cache step never fails the
// edit: a missing or damaged cache is left as it is and the record is returned without its cached
// values; a failed rewrite is ignored and the record returned.
Result<library::TrackV2> update_track_metadata(shell::AppState& state,
                                               const TrackMetadataUpdate& update,
                                               const EditSeams& seams = {});

// The refusal of a new name that another file already has ("{}" is the name).
inline constexpr const char* kNameTaken = "a file named \"{}\" already exists";

}  // namespace vedided::editing
