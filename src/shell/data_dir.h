// The application data folder (settings, device identity, AI usage). Resolved afresh on every
// call, never cached; never fails. Any thread.
//
// Portable installation: when "portable" (file or folder) exists in the working directory, or
// beside the executable, the folder is the relative path "data" (resolved against the working
// directory even when the marker sits beside the executable), created as one folder if missing.
// Otherwise: $XDG_CONFIG_HOME (else ~/.config, else ".") plus "Vedided", created with every
// missing parent. Creation failures are ignored: the caller's own file operation then fails.
#pragma once

#include <filesystem>
#include <optional>

namespace vedided::shell {

// The product name, the folder below the configuration home.
extern const char* const kProductFolderName;

std::filesystem::path resolve_data_dir();

// The pieces resolve_data_dir() asks the system for, so that tests can vary them.
struct DataDirSources {
  // Full path of the running executable; nothing when unknown.
  std::optional<std::filesystem::path> executable;
  // The user's roaming application data folder; nothing when the system gives none.
  std::optional<std::filesystem::path> roaming;
};

// What the system gives now: /proc/self/exe, and $XDG_CONFIG_HOME (when set and absolute) or
// $HOME/.config.
DataDirSources system_data_dir_sources();

std::filesystem::path resolve_data_dir(const DataDirSources& sources);

}  // namespace vedided::shell
