// Path rules of the library scan: which files are audio, the display texts of names, formats and
// the library, and the lyric side-file test. Pure functions (has_lyric_file does one metadata
// query); any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vedided::scan {

// The extension is valid text and, ASCII-lower-cased, one of mp3 wav m4a aac ogg flac opus.
bool is_audio_file(const std::filesystem::path& path);

// The path's extension, ASCII-lower-cased, when it has one that is valid text ("Song.MP3": "mp3").
std::optional<std::string> format_of(const std::filesystem::path& path);

// The last component when it is valid text, else "unknown".
std::string file_name_text(const std::filesystem::path& path);

// The last component of the library folder as the page gave it, when there is one and it is valid
// text ("/music/" gives "music"); else "Library" ("/" or "..").
std::string library_root_name(std::string_view library_root);

// True when "{stem}.lrc" exists (as any kind of entry) beside the audio file; false without stem.
bool has_lyric_file(const std::filesystem::path& path);
// The same looked up in the folder open as `folder` (any descriptor, O_PATH included), which
// holds the audio file named by the last component of `path`.
bool has_lyric_file_at(int folder, const std::filesystem::path& path);

}  // namespace vedided::scan
