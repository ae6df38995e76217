/*
 * Derives display texts and yes/no answers from paths by their spelling; only the two lyric tests
 * ask the file system. is_audio_file builds on format_of, so both read an extension the same way.
 */
#include "scan/scan_paths.h"

#include <fcntl.h>

#include <sys/stat.h>

#include <array>

#include "common/text.h"

namespace vedided::scan {
namespace {

// Changes only A to Z; the bytes of multi-byte UTF-8 characters pass through untouched, whatever
// the locale.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// A name such as ".mp3" counts as all stem, so it has no format.
std::optional<std::string> format_of(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  if (ext.size() < 2) return std::nullopt;  // none, or a bare trailing dot
  std::string_view bare = std::string_view(ext).substr(1);
  if (!text::is_valid_utf8(bare)) return std::nullopt;
  return ascii_lower(bare);
}

bool is_audio_file(const std::filesystem::path& path) {
  static constexpr std::array<std::string_view, 7> kAudio = {"mp3", "wav",  "m4a", "aac",
                                                             "ogg", "flac", "opus"};
  std::optional<std::string> format = format_of(path);
  if (!format) return false;
  for (std::string_view ext : kAudio) {
    if (*format == ext) return true;
  }
  return false;
}

std::string file_name_text(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || !text::is_valid_utf8(name)) return "unknown";
  return name;
}

std::string library_root_name(std::string_view library_root) {
  std::optional<std::string> last;
  // "/music/" iterates as "/", "music" and an empty part; skipping empty and "." parts leaves
  // "music" as the last.
  for (const auto& part : std::filesystem::path(library_root)) {
    const std::string s = part.string();
    if (s.empty() || s == ".") continue;
    last = s;
  }
  if (!last || *last == "/" || *last == ".." || !text::is_valid_utf8(*last)) return "Library";
  return *last;
}

bool has_lyric_file(const std::filesystem::path& path) {
  const std::filesystem::path stem = path.stem();
  if (stem.empty()) return false;
  const std::filesystem::path lyric = path.parent_path() / (stem.string() + ".lrc");
  struct stat st;
  // lstat does not follow links, so a symlink with a missing target still counts as present.
  return ::lstat(lyric.c_str(), &st) == 0;
}

bool has_lyric_file_at(int folder, const std::filesystem::path& path) {
  const std::filesystem::path stem = path.stem();
  if (stem.empty()) return false;
  // Only the last suffix goes: "Song.live.mp3" looks for "Song.live.lrc". The name stays relative,
  // so fstatat resolves it beneath `folder`.
  const std::string lyric = stem.string() + ".lrc";
  struct stat st;
  return ::fstatat(folder, lyric.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace vedided::scan
