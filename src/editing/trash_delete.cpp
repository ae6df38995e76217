#include "editing/trash_delete.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "common/beneath.h"
#include "common/fs.h"
#include "common/still_named.h"
#include "common/text.h"
#include "editing/file_names.h"
#include "editing/path_guard.h"
#include "editing/tag_merge.h"
#include "library/cache_update.h"
#include "library/library_folder.h"
#include "library/tag_state/library_cache_keys.h"
#include "library/tag_state/tag_state_store.h"

namespace vedided::editing {
namespace {

namespace stdfs = std::filesystem;

bool path_exists(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::exists(p, ec) && !ec;
}

// A file the library folder holds, by the path the trash is handed and the file found there.
struct HeldFile {
  stdfs::path path;
  struct stat found {};
};

// A track found beneath the library folder, with the lyric files beside it that exist there.
struct FoundTrack {
  HeldFile audio;
  std::vector<HeldFile> lyrics;  // ".lrc" before ".txt"
};

// One delete command's library: the folder opened once at the command's start, which every look
// at a file, the cache and the tag state goes beneath.
class DeleteScope {
 public:
  DeleteScope(host::Trash& trash, std::string_view library_root, fs::FsEnv& env)
      : trash_(trash), folder_(library::LibraryFolder::open_text(std::string(library_root), env)) {}

  const stdfs::path& root_text() const { return folder_.text(); }

  // The track (and, when asked, its lyric files) beneath the library folder. Errors:
  // kPathNotUnderRoot, or the text of the failed open.
  Result<FoundTrack> find(const stdfs::path& audio, bool with_lyrics) const {
    std::optional<std::string> relative = relative_in_library(audio);
    if (!relative) return Error{kPathNotUnderRoot};
    if (!folder_.ok()) return Error{folder_.error()};
    fs::BeneathOutcome opened =
        fs::open_beneath(folder_.fd(), folder_.root(), *relative, O_PATH | O_NOFOLLOW | O_CLOEXEC,
                         fs::BeneathMode::kAuto, folder_.env());
    if (!opened.ok()) return Error{opened.error()};
    struct stat st {};
    if (const int err = folder_.env().stat_at(opened.fd.get(), "", st, AT_EMPTY_PATH); err != 0) {
      return errno_error(err);
    }
    FoundTrack found{{audio, st}, {}};
    if (with_lyrics) found.lyrics = lyrics_beside(audio, *relative);
    return found;
  }

  // Hands the file to the trash once its path still names the file found beneath the library
  // folder (the trash takes a path); refuses it otherwise, leaving it where it is.
  Status trash(const HeldFile& file) const {
    VEDIDED_RETURN_IF_ERROR(
        fs::still_named(AT_FDCWD, file.path.c_str(), file.found, folder_.env()));
    return trash_.move_to_trash(file.path);
  }

  // Removes every record of the file (a CUE sheet's virtual tracks share its absPath) and
  // rebuilds the index, in one locked cycle. An absent or unreadable cache is left as it is.
  void remove_cached_records(std::string_view abs_path) const {
    (void)library::update_library_cache(
        folder_,
        [&](library::LibraryCacheV2& cache, bool existed) -> Result<bool> {
          if (!existed) return false;
          std::erase_if(cache.tracks,
                        [&](const library::TrackV2& t) { return t.abs_path == abs_path; });
          return true;
        },
        library::IndexUpdate::kRebuild);
  }

  // Carries the deleted copies' tags over to the kept keys and saves the tag state; the save's
  // failure line, if any. Without a readable tag state nothing is merged or written.
  std::optional<std::string> merge_tags(const std::map<std::string, std::string>& kept_for) const {
    auto read = library::read_tag_state_internal(folder_);
    if (!read || !read->has_value()) return std::nullopt;
    library::LibraryStateV2& state = **read;
    const auto acoust_ids = acoust_ids_by_path();
    for (const auto& [deleted_path, kept_key] : kept_for) {
      auto deleted = acoust_ids.find(deleted_path);
      if (deleted == acoust_ids.end()) continue;
      merge_tag_assignments(state, deleted->second, kept_key);
    }
    Status written = library::write_tag_state_internal(folder_, state);
    if (!written) return "标签合并保存失败: " + written.error();
    return std::nullopt;
  }

 private:
  // The track's path below the library folder, taken from the page's root text or the folder's
  // canonical path (component by component); nothing when it lies below neither.
  std::optional<std::string> relative_in_library(const stdfs::path& audio) const {
    const stdfs::path normal = audio.lexically_normal();
    for (stdfs::path root : {folder_.text().lexically_normal(), folder_.root()}) {
      if (!root.has_filename()) root = root.parent_path();  // "/music/" is "/music"
      if (!root.empty() && fs::is_under_root(normal, root)) {
        return normal.lexically_relative(root).string();
      }
    }
    return std::nullopt;
  }

  // The lyric files beside the track that exist in its folder beneath the library folder: its
  // stem with ".lrc", then with ".txt"; none for a path without a folder or a stem.
  std::vector<HeldFile> lyrics_beside(const stdfs::path& audio, const std::string& relative) const {
    std::vector<HeldFile> found;
    if (!audio.has_parent_path() || file_stem(audio).empty()) return found;
    std::vector<std::string> parts;
    for (const stdfs::path& part : stdfs::path(relative).parent_path()) parts.push_back(part);
    fs::BeneathOutcome folder =
        fs::open_folder_beneath(folder_.fd(), folder_.root(), parts, fs::MissingFolders::kStop,
                                fs::FolderAccess::kPath, fs::BeneathMode::kAuto, folder_.env());
    if (!folder.ok() || folder.reached != parts.size()) return found;
    for (const stdfs::path& lyric : {lrc_side_file(audio), txt_side_file(audio)}) {
      struct stat st {};
      if (folder_.env().stat_at(folder.fd.get(), lyric.filename().c_str(), st,
                                AT_SYMLINK_NOFOLLOW) == 0) {
        found.push_back({lyric, st});
      }
    }
    return found;
  }

  // The acoustic id of the first record of each absPath in the library cache; empty when the
  // cache is absent or does not read.
  std::unordered_map<std::string, std::string> acoust_ids_by_path() const {
    std::unordered_map<std::string, std::string> ids;
    auto read = library::LibraryCacheCycle(folder_).read();
    if (!read || !read->has_value()) return ids;
    for (const library::TrackV2& t : (*read)->tracks) ids.try_emplace(t.abs_path, t.acoust_id);
    return ids;
  }

  host::Trash& trash_;
  const library::LibraryFolder folder_;
};

}  // namespace

Status delete_track_to_trash(host::Trash& trash, std::string_view abs_path, bool delete_lyric,
                             std::string_view library_root, fs::FsEnv& env) {
  const DeleteScope scope(trash, library_root, env);
  const stdfs::path audio{std::string(abs_path)};
  if (!path_exists(audio)) return Error{"file does not exist"};
  if (Status track = refuse_folder(audio, &scope.root_text()); !track) {
    return Error{"failed to move to trash: " + track.error()};
  }
  Result<FoundTrack> found = scope.find(audio, delete_lyric);
  if (!found) return Error{"failed to move to trash: " + found.error()};
  Status trashed = scope.trash(found->audio);
  if (!trashed) return Error{"failed to move to trash: " + trashed.error()};
  for (const HeldFile& lyric : found->lyrics) (void)scope.trash(lyric);
  scope.remove_cached_records(abs_path);
  return ok_status();
}

Result<std::vector<std::string>> batch_delete_tracks(
    host::Trash& trash, const std::vector<std::string>& abs_paths, bool delete_lyrics,
    std::string_view library_root,
    const std::optional<std::map<std::string, std::string>>& merge_tags_for, fs::FsEnv& env) {
  const DeleteScope scope(trash, library_root, env);
  std::vector<std::string> errors;
  std::vector<std::string> deleted;
  if (merge_tags_for && !merge_tags_for->empty()) {
    if (auto failure = scope.merge_tags(*merge_tags_for)) errors.push_back(*failure);
  }

  for (const std::string& path : abs_paths) {
    const stdfs::path audio{path};
    if (!path_exists(audio)) {
      errors.push_back(path + ": 文件不存在");
      continue;
    }
    if (Status track = refuse_folder(audio, &scope.root_text()); !track) {
      errors.push_back(path + ": 删除失败 - " + track.error());
      continue;
    }
    Result<FoundTrack> found = scope.find(audio, delete_lyrics);
    Status trashed = found ? scope.trash(found->audio) : Status(std::move(found).take_error());
    if (!trashed) {
      errors.push_back(path + ": 删除失败 - " + trashed.error());
      continue;  // a file still in place keeps its lyrics
    }
    for (const HeldFile& lyric : found->lyrics) {
      const std::string text = text::lossy_utf8(lyric.path.native());
      Status gone = scope.trash(lyric);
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
