/*
 * Adds one track to a playlist by reading the whole file, comparing its lines, appending and
 * rewriting. All of it runs inside the path guard's callback, so the root lock spans the read and
 * the write that depends on it. Splitting into lines and joining them again also turns CRLF
 * endings into LF.
 */
#include "editing/playlist.h"

#include <filesystem>
#include <system_error>

#include "common/fs.h"
#include "common/text.h"
#include "editing/file_commands.h"
#include "editing/path_guard.h"
#include "library/track_identity.h"

namespace vedided::editing {
namespace {

bool becomes_space(char32_t c) {
  const bool control = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
  return control && c != U'\t' && c != U'\n' && c != U'\r';
}

// The playlist file's text, or an empty text when it does not exist.
Result<std::string> read_playlist_text(const std::filesystem::path& file) {
  std::error_code ec;
  // symlink_status looks at the entry itself, so a dangling link counts as present and goes on to
  // read_file instead of passing for an empty playlist that the rewrite would then replace.
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return std::string();
  Result<std::string> bytes = fs::read_file(file, kMaxPlaylistBytes);
  if (!bytes) return Error{"read playlist failed: " + bytes.error()};
  if (!text::is_valid_utf8(*bytes)) {
    return Error{"read playlist failed: stream did not contain valid UTF-8"};
  }
  return bytes;
}

}  // namespace

Result<std::string> playlist_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  size_t pos = 0;
  while (pos < name.size()) {
    const size_t start = pos;
    // decode_utf8 moves pos past the character, so start to pos spans its original bytes. Those
    // are copied unchanged, while a two-byte control such as U+0085 shrinks to one space.
    const char32_t c = text::decode_utf8(name, pos);
    if (c == U'/' || c == U'\\' || c == U':') return Error{kPlaylistNameHasSeparator};
    if (becomes_space(c)) {
      out.push_back(' ');
    } else {
      out.append(name.substr(start, pos - start));
    }
  }
  return out;
}

std::vector<std::string> playlist_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool terminated = end != std::string_view::npos;
    if (!terminated) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A CR is dropped only with the LF it precedes: "a\r\nb\r" gives "a" and "b\r".
    if (terminated && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    // After an unterminated last line this steps past the end and stops the loop. For "a\n" it
    // gives 2, the text's size, so no empty line follows "a".
    start = end + 1;
  }
  return lines;
}

Status add_track_to_playlist(shell::AppState& state, std::string_view abs_path,
                             const std::optional<std::string>& playlist_name, fs::FsEnv& env) {
  return with_path_under_root(state, abs_path, [&](const GuardedPath& track) -> Status {
    const std::filesystem::path folder = track.root / "_playlists";
    if (Status dir = ensure_dir(folder); !dir) return dir;

    Result<std::string> name = playlist_file_name(playlist_name.value_or(kDefaultPlaylistName));
    if (!name) return std::move(name).take_error();
    const std::filesystem::path file = folder / (*name + ".m3u");

    const std::string entry = library::path_relative_to_root(track.root, track.path);
    Result<std::string> old_text = read_playlist_text(file);
    if (!old_text) return std::move(old_text).take_error();
    std::vector<std::string> lines = playlist_lines(*old_text);
    for (const std::string& line : lines) {
      // Compared byte for byte, so the same track written in another form, such as an absolute
      // path, does not count as listed.
      if (line == entry) return ok_status();
    }

    lines.push_back(entry);
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
      // The separator goes before each line but the first, which leaves no LF at the end: "a\n"
      // with "b" added becomes "a\nb".
      if (i > 0) joined.push_back('\n');
      joined.append(lines[i]);
    }
    Status written = fs::atomic_write_file(file, joined, env);
    if (!written) return Error{"write playlist failed: " + written.error()};
    return ok_status();
  });
}

}  // namespace vedided::editing
