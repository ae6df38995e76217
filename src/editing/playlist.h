// Playlists: M3U-style text files "_playlists/{name}.m3u" under the library root, one root-relative
// track path per line (LF between lines, none after the last, UTF-8 without a byte-order mark).
// Main thread (the command); the library root stays locked for the whole call, file work included.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs_env.h"
#include "common/result.h"
#include "shell/app_state.h"

namespace vedided::editing {

inline constexpr const char* kDefaultPlaylistName = "默认播放队列";
// The largest playlist file that is read (some 500,000 entries); a larger one is refused.
inline constexpr std::size_t kMaxPlaylistBytes = std::size_t{64} << 20;
inline constexpr const char* kPlaylistNameHasSeparator =
    "playlist name should not contain '/', '\\' or ':'";

// The name with every control character (U+0000-U+001F, U+007F-U+009F) other than tab, LF and CR
// replaced by a space; nothing removed. kPlaylistNameHasSeparator for '/', '\' or ':'.
Result<std::string> playlist_file_name(std::string_view name);

// The lines of a playlist text: split at LF, a CR before the LF dropped with it, the empty rest
// after a final LF not counted, blank lines between kept.
std::vector<std::string> playlist_lines(std::string_view text);

// Appends the track at `abs_path` (which must lie under the library root) to the named playlist
// (the default one without a name) unless a line already equals its root-relative path; the file
// is rewritten whole and atomically. Errors: "canonicalize failed: {}", the path guard's texts,
// "create dir failed: {}", kPlaylistNameHasSeparator, "read playlist failed: {}" (a file above
// kMaxPlaylistBytes: "read playlist failed: File too large"), "write playlist failed: {}". The file
// is untouched unless the append succeeds; its rewrite goes through `env`.
Status add_track_to_playlist(shell::AppState& state, std::string_view abs_path,
                             const std::optional<std::string>& playlist_name, fs::FsEnv& env);

}  // namespace vedided::editing
