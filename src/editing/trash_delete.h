// Sending tracks' files to the desktop's trash: delete_track_to_trash (one track from the track
// list, its records removed from the library cache) and batch_delete_tracks (the duplicates view's
// deletes, with the tag assignments of deleted copies carried over to the kept ones first; the
// library cache is left alone). The library folder that `library_root` names is resolved and
// opened once at the command's start; every later step goes beneath it: each file to delete (and
// its lyric files) is found beneath it and must lie in it, the cache and the tag state are read
// and written beneath it. The trash itself takes a path: right before each file is handed over,
// its path must still name the file found beneath the folder (device and inode), else it is
// refused and stays. The audio file goes first: its lyric files follow only once it is in the
// trash. Main thread; never deletes for good. File-system calls go through `env`, the command's.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs_env.h"
#include "common/result.h"
#include "platform/host.h"

namespace vedided::editing {

// Errors: "file does not exist", "failed to move to trash: {}" (for a folder, the library root
// included, with refuse_folder's text, for a path outside the library folder with
// "path not under library root", for a file that changed meanwhile with fs::kChangedMeanwhile,
// and nothing touched). Lyric files that cannot be trashed and every library-cache problem are
// silent.
Status delete_track_to_trash(host::Trash& trash, std::string_view abs_path, bool delete_lyric,
                             std::string_view library_root, fs::FsEnv& env);

// The deleted-list: per path, its trashed lyric files as "{path} (歌词)" (".lrc" before ".txt"),
// then the path as passed. `merge_tags_for` maps a deleted file's absPath to the kept track's key.
// Any failed path, lyric file or tag-state save makes the call fail with
// "部分文件删除失败:\n" and one line per failure ("{}: 文件不存在", "{}: 删除失败 - {}", for a
// folder, left in place, with refuse_folder's text, "标签合并保存失败: {}"); the loop still runs to
// the end.
Result<std::vector<std::string>> batch_delete_tracks(
    host::Trash& trash, const std::vector<std::string>& abs_paths, bool delete_lyrics,
    std::string_view library_root,
    const std::optional<std::map<std::string, std::string>>& merge_tags_for, fs::FsEnv& env);

}  // namespace vedided::editing
