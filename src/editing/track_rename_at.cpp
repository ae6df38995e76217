/*
 * Renames an audio file and its lyric file between two open folders as one step that either holds
 * or is rolled back. A caller opens the folders with open_folder_at, may open the track with
 * open_track_at, and passes the descriptors to rename_track_at. That checks the track's name,
 * decides whether the lyric follows, renames the audio, then the lyric. The returned TrackRename
 * keeps both places, so a caller whose later step fails can call undo while the folder descriptors
 * are still open.
 */
#include "editing/track_rename_at.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/beneath.h"
#include "common/fs.h"
#include "common/log.h"
#include "common/still_named.h"
#include "editing/file_names.h"

namespace vedided::editing {
namespace {

Error failed(const char* text, int err) { return Error{std::string(text) + std::strerror(err)}; }

// Depends on the stem alone, so "a.flac" and "a.mp3" share "a.lrc" and a change of extension moves
// no lyric.
std::string lyric_name(const std::string& audio) {
  return file_stem(std::filesystem::path(audio)) + ".lrc";
}

// Whether the two folder descriptors stand for one folder.
bool same_folder(int a, int b, fs::FsEnv& env) {
  if (a == b) return true;
  struct stat sa {
  }, sb{};
  // Compares device and inode, since one folder may be open under two descriptors; a failed stat
  // counts as two folders.
  return env.stat_at(a, "", sa, AT_EMPTY_PATH) == 0 && env.stat_at(b, "", sb, AT_EMPTY_PATH) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Whether `name` in `folder` is still the file open as `track`: ok, or why not.
Status names_track(int folder, const std::string& name, int track, fs::FsEnv& env) {
  struct stat opened {};
  if (const int err = env.stat_at(track, "", opened, AT_EMPTY_PATH)) return errno_error(err);
  return fs::still_named(folder, name.c_str(), opened, env);
}

// Never replaces a file that took the old name meanwhile; the failure is only logged, as the
// caller is already undoing.
void rename_back(const NameAt& now, const NameAt& was, fs::FsEnv& env) {
  if (const int err =
          env.rename_no_replace_at(now.folder, now.name.c_str(), was.folder, was.name.c_str())) {
    log::error_line("[ERROR] could not give " + now.name + " its old name " + was.name +
                    " back: " + std::strerror(err));
  }
}

}  // namespace

Result<UniqueFd> open_folder_at(const library::LibraryFolder& library,
                                const std::filesystem::path& folder) {
  if (!library.ok()) return Error{library.error(), library.err()};
  const std::filesystem::path& root = library.root();
  if (!fs::is_under_root(folder, root)) return Error{fs::kOutsideRoot};
  // With root "/music", "/music/a/b" gives "a/b" and the root itself gives ".".
  const std::string relative = folder.lexically_relative(root).string();
  fs::BeneathOutcome opened = fs::open_beneath(library.fd(), root, relative, O_PATH | O_DIRECTORY,
                                               fs::BeneathMode::kAuto, library.env());
  if (!opened.ok()) return Error{opened.error()};
  return std::move(opened.fd);
}

Result<fs::OpenFile> open_track_at(int folder, const std::string& name, fs::FsEnv& env) {
  int fd = -1;
  if (const int err = env.open_at(folder, name.c_str(),
                                  O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0, fd))
    return Error{std::strerror(err)};
  fs::OpenOutcome file = fs::adopt_regular(fd, env);
  if (!file.ok()) return Error{std::move(file.error)};
  return std::move(file.file);
}

bool entry_at(int folder, const std::string& name, fs::FsEnv& env) {
  // c_str() would end at the NUL, so the lookup would test a shorter name than the one asked for.
  if (name.find('\0') != std::string::npos) return false;
  struct stat st {};
  return env.stat_at(folder, name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

void TrackRename::undo() const {
  if (lyric_)
    rename_back({to_.folder, lyric_name(to_.name)}, {from_.folder, lyric_name(from_.name)}, *env_);
  if (audio_) rename_back(to_, from_, *env_);
}

Result<TrackRename> rename_track_at(const NameAt& from, const NameAt& to, int track,
                                    const RenameTexts& texts, fs::FsEnv& env, bool over_same_file) {
  const bool one_folder = same_folder(from.folder, to.folder, env);
  const bool in_place = one_folder && from.name == to.name;
  if (track >= 0) {
    if (Status named = names_track(from.folder, from.name, track, env); !named)
      return Error{std::string(texts.audio) + named.error()};
  }
  const std::string old_lyric = lyric_name(from.name);
  const std::string new_lyric = lyric_name(to.name);
  // Decided before the audio file moves, so a lyric already at the new name stops the follow and
  // not the audio rename.
  const bool lyric_follows = !(one_folder && old_lyric == new_lyric) &&
                             entry_at(from.folder, old_lyric, env) &&
                             !entry_at(to.folder, new_lyric, env);
  if (!in_place) {
    // With `over_same_file` the target name already leads to this file, so a no-replace rename
    // would fail with EEXIST.
    const int err =
        over_same_file
            ? env.rename_at(from.folder, from.name.c_str(), to.folder, to.name.c_str())
            : env.rename_no_replace_at(from.folder, from.name.c_str(), to.folder, to.name.c_str());
    if (err != 0) return failed(texts.audio, err);
  }
  // Marks the lyric as not moved, so undo() leaves it alone; for an in-place rename undo() does
  // nothing at all.
  TrackRename audio_only(from, to, !in_place, false, env);
  if (!lyric_follows) return audio_only;
  const int err =
      env.rename_no_replace_at(from.folder, old_lyric.c_str(), to.folder, new_lyric.c_str());
  // A lyric name taken since the look above keeps the lyric where it is, as a taken name does.
  if (err == EEXIST) return audio_only;
  if (err != 0) {
    audio_only.undo();
    return failed(texts.lyric, err);
  }
  return TrackRename(from, to, !in_place, true, env);
}

}  // namespace vedided::editing
