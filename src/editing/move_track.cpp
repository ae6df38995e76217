#include "editing/move_track.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "common/clock.h"
#include "common/fs.h"
#include "common/log.h"
#include "common/open_file.h"
#include "common/text.h"
#include "editing/file_facts.h"
#include "editing/path_guard.h"
#include "editing/track_rename_at.h"
#include "library/cache_update.h"
#include "library/track_identity.h"
#include "library/track_record.h"
#include "scan/quick_hash.h"
#include "tags/track_tags.h"

namespace vedided::editing {
namespace {

using library::TrackV2;
namespace stdfs = std::filesystem;

constexpr const char* kMoveFailed = "move file failed: ";

std::string path_text(const stdfs::path& p) { return text::lossy_utf8(p.native()); }

// The cache step: the record whose relPath is the old one takes the new place (in position, the
// acoustic-id index written back as read); without a cache or a record the reply's hash comes from
// the moved file (open as `moved_fd`) and nothing is written. The whole step is one cycle under the
// library's lock, beneath the library folder the move opened.
// Returns what the reply takes over from the cached record: hash, format and acoustic facts.
Result<library::TrackRecordParts> update_cached_record(const library::LibraryFolder& folder,
                                                       const std::string& old_rel,
                                                       const library::TrackPlace& place,
                                                       int moved_fd) {
  auto hashed_parts = [&]() -> Result<library::TrackRecordParts> {
    Result<std::string> hash = scan::quick_file_hash_at(moved_fd, folder.env());
    if (!hash) return std::move(hash).take_error();
    library::TrackRecordParts parts;
    parts.file_hash = std::move(*hash);
    return parts;
  };

  library::LibraryCacheCycle cycle(folder);
  library::CacheReadFault fault = library::CacheReadFault::kUnparsable;
  Result<std::optional<library::LibraryCacheV2>> read = cycle.read(&fault);
  if (!read) {
    const char* prefix = fault == library::CacheReadFault::kUnreadable ? "read cache failed: "
                                                                       : "parse cache failed: ";
    return Error{prefix + read.error()};
  }
  if (!read->has_value()) return hashed_parts();
  library::LibraryCacheV2& cache = **read;

  log::error_line("[DEBUG] 查找缓存: old_rel_path='" + old_rel + "', cache中有" +
                  std::to_string(cache.tracks.size()) + "条记录");
  auto it = std::find_if(cache.tracks.begin(), cache.tracks.end(),
                         [&](const TrackV2& t) { return t.rel_path == old_rel; });
  if (it == cache.tracks.end()) {
    log::error_line("[DEBUG] 缓存中未找到记录，需要计算 file_hash");
    return hashed_parts();
  }
  log::error_line("[DEBUG] 找到缓存记录，索引: " + std::to_string(it - cache.tracks.begin()));
  library::TrackRecordParts parts;
  parts.file_hash = it->file_hash;
  parts.format = it->format;
  parts.acoustic = {it->acoust_id, it->fingerprint, it->duration, it->bitrate};
  library::set_track_place(*it, library::TrackPlace(place));
  if (Status written = cycle.write(cache); !written) {
    log::error_line("保存缓存失败: " + written.error());
  }
  return parts;
}

}  // namespace

Result<TrackV2> move_track_to_directory(shell::AppState& state, std::string_view abs_path,
                                        std::string_view target_dir, fs::FsEnv& env) {
  return with_path_under_root(
      state, abs_path,
      [&](const GuardedPath& source) -> Result<TrackV2> {
        Result<stdfs::path> target = fs::canonical_path(stdfs::path(std::string(target_dir)));
        if (!target) return Error{"canonicalize target failed: " + target.error()};
        if (!fs::is_under_root(*target, source.root)) {
          return Error{"target directory not under library root"};
        }
        std::error_code ec;
        if (!stdfs::is_directory(*target, ec)) return Error{"target path is not a directory"};
        const stdfs::path file_name = source.path.filename();
        if (file_name.empty()) return Error{"invalid file name"};

        // Every step from here works beneath the root opened once, on the two folders and the
        // track as they were opened: a folder swapped for a link meanwhile leads nowhere else.
        const library::LibraryFolder folder = library::LibraryFolder::open(source.root, env);
        if (!folder.ok()) return Error{kMoveFailed + folder.error()};
        Result<UniqueFd> from_dir = open_folder_at(folder, source.path.parent_path());
        if (!from_dir) return Error{kMoveFailed + from_dir.error()};
        Result<UniqueFd> to_dir = open_folder_at(folder, *target);
        if (!to_dir) return Error{kMoveFailed + to_dir.error()};
        // A FIFO or device named like a track is refused before anything moves (never waiting).
        Result<fs::OpenFile> track = open_track_at(from_dir->get(), file_name.string(), env);
        if (!track) return Error{kMoveFailed + track.error()};

        const stdfs::path moved = *target / file_name;
        if (moved != source.path) {
          Result<TrackRename> renamed = rename_track_at(
              {from_dir->get(), file_name.string()}, {to_dir->get(), file_name.string()},
              track->fd(), {kMoveFailed, kMoveFailed}, env);
          if (!renamed) return std::move(renamed).take_error();
        }

        Result<FileFacts> facts = read_file_facts_at(track->fd());
        if (!facts) return Error{"metadata failed: " + facts.error()};
        if (!facts->modified_ms)
          return Error{std::string("duration since failed: ") + kTimeBeforeEpoch};

        library::RecordPath moved_path = library::record_path(source.library_root(), moved);
        library::TrackPlace place{std::move(moved_path.rel_path), std::move(moved_path.abs_path),
                                  path_text(file_name), facts->size, *facts->modified_ms};
        tags::BasicTags tags = tags::read_basic_tags_at(track->fd(), moved);

        const std::string old_rel = library::path_relative_to_root(source.root, source.path);
        Result<library::TrackRecordParts> parts =
            update_cached_record(folder, old_rel, place, track->fd());
        if (!parts) return std::move(parts).take_error();
        parts->place = std::move(place);
        parts->tags.title = std::move(tags.title);
        parts->tags.artist = std::move(tags.artist);
        parts->tags.album = std::move(tags.album);
        parts->system_modified_at = now_millis();
        return library::build_track_record(std::move(*parts));
      },
      kMoveFailed);
}

}  // namespace vedided::editing
