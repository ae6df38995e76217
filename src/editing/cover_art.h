// The cover picture of an audio file: get_cover_art reads the first picture its tags hold (for the
// player and the track views), apply_cover_art puts a new front cover into its primary tag (from
// the online-metadata dialog). Neither touches library.json. Main thread (the commands).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/app_state.h"
#include "shell/reply_json.h"
#include "tags/tag_writer.h"

namespace vedided::editing {

// The reply text: null, or [[bytes...], "mime"] with the picture's MIME type ("image/jpeg" when
// it has none). Errors only for the root guard: "state poisoned", "library root not set", "path
// not under library root"; a path that does not resolve or a file that does not read is null.
// The library root stays locked for the call.
Result<shell::JsonText> get_cover_art(shell::AppState& state, std::string_view abs_path);

// Every front cover of the file's primary tag is removed and the image appended as a new one
// ("image/png" after the PNG signature, else "image/jpeg"; the bytes as given). No root test: a
// file outside the library is written too. The read and the write stay beneath the library root
// (read once from `state`, its lock not kept) when the file lies under it, else beneath the folder
// its path resolves to; that folder is opened once (through the writer's environment) and both go
// beneath its descriptor, so neither a link swapped in meanwhile nor a folder above it exchanged
// for another can lead them elsewhere. Errors: "文件不存在: {}" (the path as given), "读取文件失败:
// {}" (a folder included: "读取文件失败: path is a folder, not a track"), "文件没有主标签" (no
// tag is created), and the tag writer's "save tag failed: {}" (a file beyond its readers' bounds
// among them, refused before the save).
Status apply_cover_art(shell::AppState& state, std::string_view abs_path,
                       const std::vector<std::uint8_t>& image, tags::TagWriteBackend& writer);

// Appends "[[b0,b1,...],\"mime\"]" from a table of the 256 byte texts.
void append_cover_reply(std::string& out, std::string_view bytes, std::string_view mime);

}  // namespace vedided::editing
