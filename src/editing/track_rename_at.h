// Renames and moves of an audio file together with its ".lrc" lyric file, done by descriptor: the
// library folder is opened once per command (library_folder.h), the track's folders are opened
// beneath it, and every later look, rename and read names an entry in one of those folders. A
// folder on the way that a link replaced since the command checked its paths (the track's folder,
// the target folder, the root or a folder above it) therefore leads no rename outside the root,
// while a link that stays inside the root is followed as before. The track and its lyric file
// change together: a lyric rename that fails gives the audio file its old name back. Blocking; any
// thread; the folder descriptors are borrowed and must outlive what uses them. Every file-system
// call goes through `env`.
#pragma once

#include <filesystem>
#include <string>

#include "common/fs_env.h"
#include "common/open_file.h"
#include "common/result.h"
#include "common/unique_fd.h"
#include "library/library_folder.h"

namespace vedided::editing {

// The folder `folder` (at or beneath the library's canonical root) opened beneath the library
// folder as an O_PATH descriptor, through its environment. Error: the library folder's failure to
// open, fs::kOutsideRoot, or the system's text.
Result<UniqueFd> open_folder_at(const library::LibraryFolder& library,
                                const std::filesystem::path& folder);

// The regular file `name` of the folder open as `folder`, opened for reading without waiting on a
// FIFO or device and without following a link at the name. Error: the system's text.
Result<fs::OpenFile> open_track_at(int folder, const std::string& name, fs::FsEnv& env);

// Whether any entry (a dangling link included) has `name` in the folder open as `folder`.
bool entry_at(int folder, const std::string& name, fs::FsEnv& env);

// One name in a folder open as `folder`.
struct NameAt {
  int folder = -1;
  std::string name;
};

// The texts a rename's failures start with: the audio file's step and the lyric file's.
struct RenameTexts {
  const char* audio;
  const char* lyric;
};

// What a rename did, so that it can be undone. Copyable value.
class TrackRename {
 public:
  TrackRename(NameAt from, NameAt to, bool audio, bool lyric, fs::FsEnv& env)
      : from_(std::move(from)), to_(std::move(to)), audio_(audio), lyric_(lyric), env_(&env) {}

  // Gives both files their old names back, the lyric file first, never replacing a file; a step
  // that fails is logged and the next one still runs.
  void undo() const;

 private:
  NameAt from_;
  NameAt to_;
  bool audio_;  // false for a rename to the file's own place
  bool lyric_;
  fs::FsEnv* env_;
};

// Renames the audio file `from` to `to` (folders may differ), never replacing a file, unless
// `over_same_file` says that `to` is the file itself under another spelling; a rename to its own
// place changes nothing. When `track` is open (>= 0) `from` must still name it (fs::still_named),
// else nothing changes and the audio text with its cause is the error. Then the lyric-follow rule:
// the ".lrc" of `from`'s stem takes `to`'s stem when it exists and that name is free (a name taken
// meanwhile keeps it where it is); a lyric rename that fails otherwise renames the audio file
// back and fails with the lyric text and the cause. Errors: audio text + cause, lyric text + cause.
Result<TrackRename> rename_track_at(const NameAt& from, const NameAt& to, int track,
                                    const RenameTexts& texts, fs::FsEnv& env,
                                    bool over_same_file = false);

}  // namespace vedided::editing
