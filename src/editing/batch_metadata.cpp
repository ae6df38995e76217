#include "editing/batch_metadata.h"

#include <sys/stat.h>

#include <filesystem>

#include "common/folder_syncs.h"
#include "common/fs.h"
#include "editing/edited_record.h"
#include "editing/path_guard.h"
#include "editing/track_rename_at.h"
#include "library/library_folder.h"
#include "tags/track_tags.h"

namespace vedided::editing {
namespace {

using Path = std::filesystem::path;

// The canonical form of a given path when it exists and lies at or below the root; nothing for a
// path the command skips.
std::optional<Path> canonical_under_root(const Path& root, const std::string& given) {
  struct stat st {};
  if (::stat(given.c_str(), &st) != 0) return std::nullopt;
  Result<Path> canonical = canonical_page_path(given);
  if (!canonical || !fs::is_under_root(*canonical, root)) return std::nullopt;
  return std::move(*canonical);
}

// The batch's values that change this file: one that the item it goes into already stores stays
// unwritten (set_stored_tag_text), so the file keeps that item as it is, and a file whose items all
// store the values already is not written at all. A value the file only shows (through the album
// artist, or repaired from mis-decoded bytes) is written: the user set it for this file.
struct BatchValues {
  const std::optional<std::string>& artist;
  const std::optional<std::string>& album;
};
tags::TagEdit edit_of(const BatchValues& values, const TagOpen& opened) {
  tags::TagEdit edit;
  tags::set_stored_tag_text(edit, tags::ItemKey::kTrackArtist, values.artist,
                            opened.stored.text(tags::ItemKey::kTrackArtist));
  tags::set_stored_tag_text(edit, tags::ItemKey::kAlbumTitle, values.album,
                            opened.stored.text(tags::ItemKey::kAlbumTitle));
  return edit;
}

// The outcome of one file: a record, nothing (left out), or the error that ends the call. The
// read, the save and the record go beneath `library`, the root the command opened, whatever its
// path names by now.

Result<std::optional<library::TrackV2>> edit_one(const library::LibraryRoot& library_root,
                                                 const library::LibraryFolder& library,
                                                 const std::string& given,
                                                 const BatchValues& values,
                                                 tags::TagWriteBackend& writer) {
  using Skipped = std::optional<library::TrackV2>;
  const Path& root = library_root.canonical;
  struct stat st {};
  if (::stat(given.c_str(), &st) != 0) return Skipped();
  Result<Path> canonical = canonical_page_path(given);
  if (!canonical || !fs::is_under_root(*canonical, root)) return Skipped();

  Result<UniqueFd> folder = open_folder_at(library, canonical->parent_path());
  if (!folder) return Error{kOpenTagFailed + folder.error()};
  TagOpen opened = open_for_tag_edit_at(folder->get(), *canonical, writer.env());
  if (opened.failed == TagOpenStep::kOpen) return Error{kOpenTagFailed + opened.cause};
  if (!opened.ok()) return Skipped();
  tags::SavedTrack saved;
  if (!tags::save_tag_to_file(edit_of(values, opened), opened.type,
                              tags::SaveRoot(root, library.fd()), *canonical, writer, &saved)) {
    return Skipped();
  }

  // Read back from the file the save wrote, never by its name again.
  Result<library::TrackRecordParts> parts =
      saved_track_parts(library_root, saved, *canonical, writer.env());
  if (!parts) return Skipped();
  // The tags as the save's read-back read the file it wrote (a backend that does not read back:
  // read from that file).
  tags::BasicTags read_back = saved.tag ? tags::shown_basic_tags(*saved.tag, *canonical)
                                        : tags::read_basic_tags_at(saved.file.get(), *canonical);
  parts->tags.title = std::move(read_back.title);
  parts->tags.artist = std::move(read_back.artist);
  parts->tags.album = std::move(read_back.album);
  return Skipped(library::build_track_record(std::move(*parts)));
}

}  // namespace

Result<std::vector<library::TrackV2>> batch_update_metadata(
    shell::AppState& state, const std::vector<std::string>& abs_paths,
    const std::optional<std::string>& artist, const std::optional<std::string>& album,
    tags::TagWriteBackend& writer) {
  const BatchValues values{artist, album};
  return with_spelled_library_root(
      state,
      [&](const library::LibraryRoot& library_root) -> Result<std::vector<library::TrackV2>> {
        const Path& root = library_root.canonical;
        // The root opened once: every file's steps go beneath it.
        const library::LibraryFolder library = library::LibraryFolder::open(root, writer.env());
        // A folder among the paths the loop would edit (the root included) ends the call before any
        // file is written; one the loop skips (missing, outside the root, a link leading out) is
        // skipped here too, and the other files are edited.
        for (const std::string& given : abs_paths) {
          const std::optional<Path> canonical = canonical_under_root(root, given);
          if (!canonical) continue;
          Status track = refuse_folder(*canonical, &root);
          if (!track) return Error{kOpenTagFailed + track.error()};
        }
        // Each folder that took a new file is synced once, after the batch's last save in it and
        // before the reply: a reply means every change is on disk.
        fs::FolderSyncBatch folder_syncs;
        std::vector<library::TrackV2> records;
        for (const std::string& given : abs_paths) {
          Result<std::optional<library::TrackV2>> one =
              edit_one(library_root, library, given, values, writer);
          if (!one) return std::move(one).take_error();
          if (*one) records.push_back(std::move(**one));
        }
        VEDIDED_RETURN_IF_ERROR(folder_syncs.finish());
        return records;
      });
}

}  // namespace vedided::editing
