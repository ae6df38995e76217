/*
 * Vets new file names and splits names at their last dot, working on the text alone without
 * touching the disk. The side files are built on the same stem rule.
 */
#include "editing/file_names.h"

#include "common/text.h"

namespace vedided::editing {
namespace {

// Takes decoded characters, not bytes: "À" is encoded as C3 80, and its second byte alone would
// look like a control.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::filesystem::path side_file(const std::filesystem::path& audio, const char* extension) {
  return audio.parent_path() / (file_stem(audio) + extension);
}

}  // namespace

Result<std::string> check_new_file_name(std::string_view name) {
  // Trimming comes first, so a trailing newline is dropped rather than refused as a control
  // character.
  std::string_view trimmed = text::trim_white_space(name);
  if (trimmed.find('/') != std::string_view::npos || trimmed.find('\\') != std::string_view::npos) {
    return Error{"file name should not contain path separators"};
  }
  size_t pos = 0;
  while (pos < trimmed.size()) {
    // The decoder advances pos, which is what ends this loop.
    if (is_control(text::decode_utf8(trimmed, pos))) {
      return Error{"file name contains invalid control characters"};
    }
  }
  return std::string(trimmed);
}

std::string file_stem(const std::filesystem::path& file) {
  std::string name = file.filename().string();
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string file_extension(const std::filesystem::path& file) {
  std::string name = file.filename().string();
  size_t dot = name.rfind('.');
  // ".flac" has no extension, and "song." also yields an empty one.
  if (dot == std::string::npos || dot == 0) return std::string();
  return name.substr(dot + 1);
}

std::filesystem::path lrc_side_file(const std::filesystem::path& audio) {
  return side_file(audio, ".lrc");
}

std::filesystem::path txt_side_file(const std::filesystem::path& audio) {
  return side_file(audio, ".txt");
}

}  // namespace vedided::editing
