// Sending tracks' files to the desktop's trash: delete_track_to_trash (one track from the track
// list, its records removed from the library cache) and batch_delete_tracks (the duplicates view's
// deletes, with the tag assignments of deleted copies carried over to the kept ones first; the
// library cache is left alone). Paths are used as passed; `library_root` only locates the
// library's `_data` files. The audio file goes first: its lyric files follow only once it is in
// the trash. Main thread; never deletes for good.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/host.h"

namespace vedided::editing {

// Errors: "file does not exist", "failed to move to trash: {}" (for a folder, the library root
// included, with refuse_folder's text, and nothing touched). Lyric files that cannot be trashed
// and every library-cache problem are silent.
Status delete_track_to_trash(host::Trash& trash, std::string_view abs_path, bool delete_lyric,
                             std::string_view library_root);

// The deleted-list: per path, its trashed lyric files as "{path} (歌词)" (".lrc" before ".txt"),
// then the path as passed. `merge_tags_for` maps a deleted file's absPath to the kept track's key.
// Any failed path, lyric file or tag-state save makes the call fail with
// "部分文件删除失败:\n" and one line per failure ("{}: 文件不存在", "{}: 删除失败 - {}", for a
// folder, left in place, with refuse_folder's text, "标签合并保存失败: {}"); the loop still runs to
// the end.
Result<std::vector<std::string>> batch_delete_tracks(
    host::Trash& trash, const std::vector<std::string>& abs_paths, bool delete_lyrics,
    std::string_view library_root,
    const std::optional<std::map<std::string, std::string>>& merge_tags_for);

}  // namespace vedided::editing
