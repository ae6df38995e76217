// File-name rules of the editing commands: the vetting of a new name from the page, a name's stem,
// and the lyric side files beside an audio file. Pure functions except follow_lyric, which renames;
// any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/fs_env.h"
#include "common/result.h"

namespace vedided::editing {

// The name trimmed of White_Space; fails with "file name should not contain path separators" for
// '/' or '\', then with "file name contains invalid control characters" for U+0000-U+001F or
// U+007F-U+009F. An empty result is the caller's business.
Result<std::string> check_new_file_name(std::string_view name);

// Whether any kind of entry answers to the path, a dangling link included; false for a path
// holding a NUL, which names no entry.
bool name_taken(const std::filesystem::path& p);

// The name without its last extension ("Live.2001.flac" -> "Live.2001"); a name without a dot, or
// whose only dot is its first character, is all stem.
std::string file_stem(const std::filesystem::path& file);
// The text after the stem's dot ("flac" for "Live.2001.flac"); empty when the name has none.
std::string file_extension(const std::filesystem::path& file);

// The lyric file of an audio file: the same folder, its stem and ".lrc"; the deletes also take
// the ".txt" of the same stem as lyrics.
std::filesystem::path lrc_side_file(const std::filesystem::path& audio);
std::filesystem::path txt_side_file(const std::filesystem::path& audio);

// After `old_audio` was renamed to `new_audio` in one folder: the old stem's ".lrc" takes the new
// stem when that name is free (never replacing a file, the same stem included: then both stay).
// Returns whether it moved; "rename lrc failed: {}" when the rename fails (the audio rename is
// not undone by this). ".txt" lyrics never follow.
Result<bool> follow_lyric(const std::filesystem::path& old_audio,
                          const std::filesystem::path& new_audio,
                          fs::FsEnv& env = fs::system_env());

}  // namespace vedided::editing
