#include "editing/track_metadata.h"

#include <sys/stat.h>

#include <filesystem>
#include <string_view>
#include <utility>

#include "common/fs.h"
#include "editing/cache_cycle.h"
#include "editing/edited_record.h"
#include "editing/file_names.h"
#include "editing/path_guard.h"
#include "editing/track_rename_at.h"
#include "library/cache_update.h"
#include "library/track_identity.h"
#include "scan/scan_paths.h"
#include "tags/text_repair.h"
#include "tags/track_tags.h"

namespace vedided::editing {
namespace {

using Path = std::filesystem::path;

std::string taken_message(const std::string& name) {
  const std::string_view text = kNameTaken;
  const std::size_t at = text.find("{}");
  return std::string(text.substr(0, at)).append(name).append(text.substr(at + 2));
}

// The rename an edit made, undone (lyric first, then audio) unless the edit is kept.
class RenameRollback {
 public:
  RenameRollback() = default;
  RenameRollback(const RenameRollback&) = delete;
  RenameRollback& operator=(const RenameRollback&) = delete;
  ~RenameRollback() {
    if (rename_ && !kept_) rename_->undo();
  }

  void renamed(TrackRename rename) { rename_ = std::move(rename); }
  void keep() { kept_ = true; }

 private:
  std::optional<TrackRename> rename_;
  bool kept_ = false;
};

// The current file's name with `name` in place of its stem, unless `name` brings its own dot.
std::string new_file_name(const Path& current, const std::string& name) {
  const std::string extension = file_extension(current);
  if (name.find('.') != std::string::npos || extension.empty()) return name;
  return name + "." + extension;
}

// Renames the audio file to `name` in its folder, open as `folder` (never over another file), and
// lets its lyric file follow. A target that is the file itself under another spelling (a
// case-insensitive file system) is renamed in place.
Result<Path> rename_track(int folder, const Path& current, const std::string& name, fs::FsEnv& env,
                          RenameRollback& rollback) {
  const std::string old_name = current.filename().string();
  bool over_same_file = false;
  struct stat existing {};
  if (env.stat_at(folder, name.c_str(), existing, AT_SYMLINK_NOFOLLOW) == 0) {
    struct stat self {};
    over_same_file = env.stat_at(folder, old_name.c_str(), self, AT_SYMLINK_NOFOLLOW) == 0 &&
                     self.st_dev == existing.st_dev && self.st_ino == existing.st_ino &&
                     self.st_nlink == 1;
    if (!over_same_file) return Error{taken_message(name)};
  }
  Result<TrackRename> renamed =
      rename_track_at({folder, old_name}, {folder, name}, -1,
                      {"rename failed: ", "rename lrc failed: "}, env, over_same_file);
  if (!renamed) return std::move(renamed).take_error();
  rollback.renamed(std::move(*renamed));
  return current.parent_path() / name;
}

// Only what the user changed is written. The page may send a field it shows whether the user
// changed it or not: a text sent as the library shows it (after the reader's fallbacks, repair
// and white-space rules) or as the file stores it is left alone, so its item keeps its stored
// bytes (a rewrite would put a frame of another encoding or version in its place, or write a
// repaired text over a correct one); an empty text removes nothing where the field shows nothing.
// A track number whose stored text reads as the number sent ("3/12" for 3) keeps its text.
tags::TagEdit edit_of(const TrackMetadataUpdate& update, const TagOpen& opened) {
  const tags::HeldTags& held = opened.held;
  const tags::TrackTags& shown = opened.shown;
  tags::TagEdit edit;
  tags::set_edited_tag_text(edit, tags::ItemKey::kTrackTitle, update.title, shown.title,
                            held.title);
  tags::set_edited_tag_text(edit, tags::ItemKey::kTrackArtist, update.artist, shown.artist,
                            held.artist);
  tags::set_edited_tag_text(edit, tags::ItemKey::kAlbumTitle, update.album, shown.album,
                            held.album);
  tags::set_edited_tag_text(edit, tags::ItemKey::kYear, update.year, shown.year, held.year);
  tags::set_edited_tag_text(edit, tags::ItemKey::kGenre, update.genre, shown.genre, held.genre);
  const bool number_held = held.track_number && update.track_number &&
                           tags::parse_track_number(*held.track_number) == update.track_number;
  if (update.track_number && !number_held) {
    edit.insert_text(tags::ItemKey::kTrackNumber, std::to_string(*update.track_number));
  }
  return edit;
}

void take_given_or_cached(std::optional<std::string>& field,
                          const std::optional<std::string>& given,
                          const std::optional<std::string>* cached) {
  if (given) {
    field = given;
  } else if (cached) {
    field = *cached;
  }
}

// The values this command does not compute: from the cached record, or the given ones.
void complete_record(library::TrackV2& record, const library::TrackV2* cached,
                     const TrackMetadataUpdate& update) {
  if (cached) {
    record.acoust_id = cached->acoust_id;
    record.duration = cached->duration;
    record.bitrate = cached->bitrate;
  }
  take_given_or_cached(record.country, update.country, cached ? &cached->country : nullptr);
  take_given_or_cached(record.artist_type, update.artist_type,
                       cached ? &cached->artist_type : nullptr);
  take_given_or_cached(record.artist_gender, update.artist_gender,
                       cached ? &cached->artist_gender : nullptr);
}

Result<library::TrackV2> edit_guarded(const GuardedPath& guarded, const TrackMetadataUpdate& update,
                                      const EditSeams& seams) {
  const Path& root = guarded.root;
  const RecordPlace before = library::record_path(guarded.library_root(), guarded.path);
  Path current = guarded.path;
  // The track's folder beneath the library folder opened once: the rename and the read before the
  // save name entries in it, so a folder on the way swapped for a link leads neither elsewhere.
  const library::LibraryFolder library_folder = library::LibraryFolder::open(root, *seams.fs);
  Result<UniqueFd> folder = open_folder_at(library_folder, current.parent_path());
  RenameRollback rollback;  // after the folder: it undoes the rename in it

  if (update.file_name) {
    Result<std::string> checked = check_new_file_name(*update.file_name);
    if (!checked) return std::move(checked).take_error();
    if (!checked->empty() && *checked != current.filename().string()) {
      const std::string name = new_file_name(current, *checked);
      if (name != current.filename().string()) {
        if (!folder) return Error{"rename failed: " + folder.error()};
        Result<Path> renamed = rename_track(folder->get(), current, name, *seams.fs, rollback);
        if (!renamed) return std::move(renamed).take_error();
        current = std::move(*renamed);
      }
    }
  }

  if (!folder) return Error{kOpenTagFailed + folder.error()};
  TagOpen opened = open_for_tag_edit_at(folder->get(), current, *seams.fs);
  if (opened.failed == TagOpenStep::kOpen) return Error{kOpenTagFailed + opened.cause};
  if (opened.failed == TagOpenStep::kRead) return Error{"read tag failed: " + opened.cause};
  if (opened.failed == TagOpenStep::kRefused) {
    return Error{std::string(tags::kSaveTagFailed) + opened.cause};
  }
  tags::SavedTrack saved;
  // Beneath the root this command opened, not the folder its path may name by now.
  VEDIDED_RETURN_IF_ERROR(tags::save_tag_to_file(edit_of(update, opened), opened.type,
                                                 tags::SaveRoot(root, library_folder.fd()), current,
                                                 *seams.tags, &saved));

  // Read back from the file the save wrote and the folder it wrote in: a link swapped in at the
  // track's name or the root since then leads nowhere else.
  Result<library::TrackRecordParts> parts =
      saved_track_parts(guarded.library_root(), saved, current, *seams.fs);
  if (!parts) return std::move(parts).take_error();
  // The tags as the save's read-back read the file it wrote (a backend that does not read back:
  // read from that file).
  parts->tags = saved.tag ? tags::shown_track_tags(*saved.tag, current)
                          : tags::read_track_tags_at(saved.file.get(), current);
  parts->has_lyric =
      saved.folder.get() >= 0 && scan::has_lyric_file_at(saved.folder.get(), current);
  library::TrackV2 record = library::build_track_record(std::move(*parts));

  bool cache_read = false;
  // A failed rewrite of the cache is ignored: the file has its new tag and name, the page takes
  // the returned record and the next scan brings the cache up to date.
  (void)library::update_library_cache(
      library_folder,
      [&](library::LibraryCacheV2& cache, bool) -> Result<bool> {
        cache_read = true;
        library::TrackV2* cached = find_record(cache.tracks, before);
        complete_record(record, cached, update);
        if (cached) {
          *cached = record;
        } else {
          cache.tracks.push_back(record);
        }
        return true;
      },
      library::IndexUpdate::kRebuild);
  if (!cache_read) complete_record(record, nullptr, update);  // a damaged cache stays as it is
  rollback.keep();
  return record;
}

}  // namespace

Result<library::TrackV2> update_track_metadata(shell::AppState& state,
                                               const TrackMetadataUpdate& update,
                                               const EditSeams& seams) {
  return with_path_under_root(
      state, update.abs_path,
      [&](const GuardedPath& guarded) { return edit_guarded(guarded, update, seams); },
      kOpenTagFailed);
}

}  // namespace vedided::editing
