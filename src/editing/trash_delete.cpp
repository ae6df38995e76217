#include "editing/trash_delete.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "common/text.h"
#include "editing/file_names.h"
#include "editing/path_guard.h"
#include "editing/tag_merge.h"
#include "library/cache_store.h"
#include "library/cache_update.h"
#include "library/data_paths.h"
#include "library/tag_state/library_cache_keys.h"
#include "library/tag_state/tag_state_store.h"

namespace vedided::editing {
namespace {

namespace stdfs = std::filesystem;

bool path_exists(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::exists(p, ec) && !ec;
}

// The lyric files beside an audio file that exist: its stem with ".lrc", then with ".txt"; none
// for a path without a folder or a stem.
std::vector<stdfs::path> existing_lyrics(const stdfs::path& audio) {
  std::vector<stdfs::path> found;
  if (!audio.has_parent_path() || file_stem(audio).empty()) return found;
  for (const stdfs::path& lyric : {lrc_side_file(audio), txt_side_file(audio)}) {
    if (path_exists(lyric)) found.push_back(lyric);
  }
  return found;
}

// Removes every record of the file (a CUE sheet's virtual tracks share its absPath) and rebuilds
// the index, in one locked cycle. An absent or unreadable cache is left as it is.
void remove_cached_records(std::string_view library_root, std::string_view abs_path) {
  (void)library::update_library_cache(
      library::resolve_cycle_root(stdfs::path(std::string(library_root))),
      [&](library::LibraryCacheV2& cache, bool existed) -> Result<bool> {
        if (!existed) return false;
        std::erase_if(cache.tracks,
                      [&](const library::TrackV2& t) { return t.abs_path == abs_path; });
        return true;
      },
      library::IndexUpdate::kRebuild);
}

// The acoustic id of the first record of each absPath in the library cache; empty when the cache
// is absent or does not read.
std::unordered_map<std::string, std::string> acoust_ids_by_path(std::string_view library_root) {
  std::unordered_map<std::string, std::string> ids;
  auto read = library::read_library_cache_file(
      library::library_cache_path(stdfs::path(std::string(library_root))));
  if (!read || !read->has_value()) return ids;
  for (const library::TrackV2& t : (*read)->tracks) ids.try_emplace(t.abs_path, t.acoust_id);
  return ids;
}

// Carries the deleted copies' tags over to the kept keys and saves the tag state; the save's
// failure line, if any. Without a readable tag state nothing is merged or written.
std::optional<std::string> merge_tags(std::string_view library_root,
                                      const std::map<std::string, std::string>& kept_for) {
  auto read = library::read_tag_state_internal(library_root);
  if (!read || !read->has_value()) return std::nullopt;
  library::LibraryStateV2& state = **read;
  const auto acoust_ids = acoust_ids_by_path(library_root);
  for (const auto& [deleted_path, kept_key] : kept_for) {
    auto deleted = acoust_ids.find(deleted_path);
    if (deleted == acoust_ids.end()) continue;
    merge_tag_assignments(state, deleted->second, kept_key);
  }
  Status written = library::write_tag_state_internal(library_root, state);
  if (!written) return "标签合并保存失败: " + written.error();
  return std::nullopt;
}

}  // namespace

Status delete_track_to_trash(host::Trash& trash, std::string_view abs_path, bool delete_lyric,
                             std::string_view library_root) {
  const stdfs::path audio{std::string(abs_path)};
  if (!path_exists(audio)) return Error{"file does not exist"};
  const stdfs::path root{std::string(library_root)};
  if (Status track = refuse_folder(audio, &root); !track) {
    return Error{"failed to move to trash: " + track.error()};
  }
  const std::vector<stdfs::path> lyrics =
      delete_lyric ? existing_lyrics(audio) : std::vector<stdfs::path>{};
  Status trashed = trash.move_to_trash(audio);
  if (!trashed) return Error{"failed to move to trash: " + trashed.error()};
  for (const stdfs::path& lyric : lyrics) (void)trash.move_to_trash(lyric);
  remove_cached_records(library_root, abs_path);
  return ok_status();
}

Result<std::vector<std::string>> batch_delete_tracks(
    host::Trash& trash, const std::vector<std::string>& abs_paths, bool delete_lyrics,
    std::string_view library_root,
    const std::optional<std::map<std::string, std::string>>& merge_tags_for) {
  std::vector<std::string> errors;
  std::vector<std::string> deleted;
  if (merge_tags_for && !merge_tags_for->empty()) {
    if (auto failure = merge_tags(library_root, *merge_tags_for)) errors.push_back(*failure);
  }

  const stdfs::path root{std::string(library_root)};
  for (const std::string& path : abs_paths) {
    const stdfs::path audio{path};
    if (!path_exists(audio)) {
      errors.push_back(path + ": 文件不存在");
      continue;
    }
    if (Status track = refuse_folder(audio, &root); !track) {
      errors.push_back(path + ": 删除失败 - " + track.error());
      continue;
    }
    const std::vector<stdfs::path> lyrics =
        delete_lyrics ? existing_lyrics(audio) : std::vector<stdfs::path>{};
    Status trashed = trash.move_to_trash(audio);
    if (!trashed) {
      errors.push_back(path + ": 删除失败 - " + trashed.error());
      continue;  // a file still in place keeps its lyrics
    }
    for (const stdfs::path& lyric : lyrics) {
      const std::string text = text::lossy_utf8(lyric.native());
      Status gone = trash.move_to_trash(lyric);
      if (gone) {
        deleted.push_back(text + " (歌词)");
      } else {
        errors.push_back(text + ": 删除失败 - " + gone.error());
      }
    }
    deleted.push_back(path);
  }

  if (errors.empty()) return deleted;
  std::string message = "部分文件删除失败:\n";
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (i > 0) message.push_back('\n');
    message.append(errors[i]);
  }
  return Error{std::move(message)};
}

}  // namespace vedided::editing
