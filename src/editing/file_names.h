// File-name rules of the editing commands: the vetting of a new name from the page, a name's stem,
// and the lyric side files beside an audio file. Pure functions; any thread. (The renames that
// apply the lyric-follow rule are in track_rename_at.h.)
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vedided::editing {

// The name trimmed of White_Space; fails with "file name should not contain path separators" for
// '/' or '\', then with "file name contains invalid control characters" for U+0000-U+001F or
// U+007F-U+009F. An empty result is the caller's business.
Result<std::string> check_new_file_name(std::string_view name);

// The name without its last extension ("Live.2001.flac" -> "Live.2001"); a name without a dot, or
// whose only dot is its first character, is all stem.
std::string file_stem(const std::filesystem::path& file);
// The text after the stem's dot ("flac" for "Live.2001.flac"); empty when the name has none.
std::string file_extension(const std::filesystem::path& file);

// The lyric file of an audio file: the same folder, its stem and ".lrc"; the deletes also take
// the ".txt" of the same stem as lyrics.
std::filesystem::path lrc_side_file(const std::filesystem::path& audio);
std::filesystem::path txt_side_file(const std::filesystem::path& audio);

}  // namespace vedided::editing
