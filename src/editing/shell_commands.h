// The page's shell commands: show a file in the file manager, open its properties, open a web or
// mail link with the desktop's default handler, and find an audio file's companion CUE sheet.
// Paths are used exactly as passed; nothing here looks at the library root. Main thread (the
// launcher may be called from any thread). Each failure is one text naming the operation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/host.h"

namespace vedided::editing {

// "path contains invalid control characters" before anything is started; "failed to open folder:
// {}" with the launcher's cause.
Status open_folder(host::Launcher& launcher, std::string_view abs_path);

// As open_folder; the path must name an existing regular file (links followed), else "path is not
// a file"; "failed to open properties: {}" with the launcher's cause.
Status open_file_properties(host::Launcher& launcher, std::string_view abs_path);

// Opens only http, https and mailto links (scheme matched without regard to case); anything else
// is refused without reaching the launcher. "Failed to open URL: {}" for both.
Status open_external_link(host::Launcher& launcher, std::string_view url);

// The companion CUE sheet's path as text (lossy UTF-8), or nothing. Never fails.
std::optional<std::string> check_cue_for_audio(std::string_view audio_path);

}  // namespace vedided::editing
