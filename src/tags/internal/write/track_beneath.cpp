/*
 * Opens a track beneath the library root and pins it down as a file descriptor, a folder
 * descriptor and a name that belong together. The status taken at the open is the baseline that
 * unchanged_since_opened later compares with a fresh one, so a writer can ask again just before it
 * commits. The path is used to find the file once; the folder and name come from where the opened
 * file really lies.
 */
#include "tags/internal/write/track_beneath.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/beneath.h"
#include "common/fs.h"
#include "common/still_named.h"

namespace vedided::tags::internal {
namespace {

// The folder `relative` beneath the root: read-only, so that it can be fsynced; a folder the
// process may pass through but not read is still good for the *at calls.
fs::BeneathOutcome open_folder(int root_fd, const std::filesystem::path& root,
                               const std::string& relative, fs::FsEnv& env) {
  fs::BeneathOutcome read = fs::open_beneath(
      root_fd, root, relative, O_RDONLY | O_DIRECTORY | O_NOCTTY, fs::BeneathMode::kAuto, env);
  // Only a refused read permission on the final open is worth a second try: O_PATH needs no read
  // permission on the folder itself. Other failures are returned as they are.
  if (read.ok() || read.failed != fs::BeneathStep::kOpen || read.err != EACCES) return read;
  return fs::open_beneath(root_fd, root, relative, O_PATH | O_DIRECTORY, fs::BeneathMode::kAuto,
                          env);
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

Status unchanged_since_opened(const TrackBeneath& track, int fd, fs::FsEnv& env) {
  struct stat now {};
  if (const int err = env.stat_at(fd, "", now, AT_EMPTY_PATH)) return errno_error(err);
  const struct stat& was = track.opened;
  // The change time also catches a rewrite that kept the size and set the modification time back.
  const bool same = now.st_dev == was.st_dev && now.st_ino == was.st_ino &&
                    now.st_size == was.st_size && same_time(now.st_mtim, was.st_mtim) &&
                    same_time(now.st_ctim, was.st_ctim);
  if (!same) return Error{kChangedMeanwhile};
  // A descriptor follows its inode through a rename or unlink, so the name has to be looked at
  // separately.
  return fs::still_named(track.folder.get(), track.name.c_str(), now, env);
}

Result<TrackBeneath> open_track_beneath(const SaveRoot& save_root,
                                        const std::filesystem::path& path, int access,
                                        fs::FsEnv& env) {
  const std::filesystem::path& root = save_root.path;
  if (!fs::is_under_root(path, root)) return Error{fs::kOutsideRoot};
  // Declared outside the branch so that a root opened here stays open while root_fd is in use; a
  // descriptor from save_root remains the caller's.
  fs::BeneathOutcome root_folder;
  if (save_root.fd < 0) {
    root_folder = fs::open_root_folder(root, env);
    if (!root_folder.ok()) return Error{root_folder.error()};
  }
  const int root_fd = save_root.fd >= 0 ? save_root.fd : root_folder.fd.get();

  // Without O_NONBLOCK, opening a FIFO could wait for its other end before adopt_regular gets to
  // refuse it.
  fs::BeneathOutcome opened =
      fs::open_beneath(root_fd, root, path.lexically_relative(root).string(),
                       access | O_NONBLOCK | O_NOCTTY, fs::BeneathMode::kAuto, env);
  if (!opened.ok()) return Error{opened.error()};
  fs::OpenOutcome file = fs::adopt_regular(opened.fd.release(), env);
  if (!file.ok()) return Error{std::move(file.error)};

  TrackBeneath track;
  track.file = std::move(file.file);
  if (const int err = env.stat_at(track.file.fd(), "", track.opened, AT_EMPTY_PATH)) {
    return errno_error(err);
  }
  // Where the opened file really is: a link on the way has been followed, and its target's own
  // folder is the one the write must stay in.
  std::string real;
  int err = 0;
  switch (fs::relative_under_root(track.file.fd(), root, real, err, env)) {
    case fs::BeneathStep::kNone:
      if (real.empty()) return Error{fs::kOutsideRoot};
      break;
    case fs::BeneathStep::kOpen:
      return errno_error(err);
    default:
      return Error{fs::kOutsideRoot};
  }
  // For "a/b.ogg" the name is "b.ogg" and the folder "a"; a track directly in the root gives an
  // empty parent path.
  const std::filesystem::path relative(real);
  track.name = relative.filename().string();
  fs::BeneathOutcome folder = open_folder(root_fd, root, relative.parent_path().string(), env);
  if (!folder.ok()) return Error{folder.error()};
  track.folder = std::move(folder.fd);
  VEDIDED_RETURN_IF_ERROR(
      fs::still_named(track.folder.get(), track.name.c_str(), track.opened, env));
  return track;
}

}  // namespace vedided::tags::internal
