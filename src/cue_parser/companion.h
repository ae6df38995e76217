// Finding the CUE sheet that lies beside an audio file. Never fails; any thread.
#pragma once

#include <filesystem>
#include <optional>

namespace vedided::cue_parser {

// "{stem}.cue", else "{stem} .cue", in the audio file's folder: the first name under which an
// entry exists. Nothing without a file name, for a stem that is not valid UTF-8, or when neither
// exists.
std::optional<std::filesystem::path> find_companion_cue(const std::filesystem::path& audio_path);

}  // namespace vedided::cue_parser
