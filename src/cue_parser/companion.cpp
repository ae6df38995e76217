/*
 * Looks for a CUE sheet by putting two suffixes in turn after the audio file's stem.
 */
#include "cue_parser/companion.h"

#include <system_error>

#include "common/text.h"

namespace vedided::cue_parser {

std::optional<std::filesystem::path> find_companion_cue(const std::filesystem::path& audio_path) {
  if (!audio_path.has_filename()) return std::nullopt;
  std::string stem = audio_path.stem().string();
  if (stem.empty() || !text::is_valid_utf8(stem)) return std::nullopt;
  const std::filesystem::path folder = audio_path.parent_path();
  // For "album.flac" this tries "album.cue", then "album .cue".
  for (const char* suffix : {".cue", " .cue"}) {
    std::filesystem::path candidate = folder / (stem + suffix);
    std::error_code ec;
    // With the error code nothing is thrown, and a failed check counts as absent.
    if (std::filesystem::exists(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

}  // namespace vedided::cue_parser
