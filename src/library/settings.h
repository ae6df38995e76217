// The user's settings (`settings.json` in the application data folder, pretty-printed) and the
// library root of AppState. Loading or saving applies the library root (through set_library_root,
// whose failure is ignored) and the close action (a poisoned lock is passed over). Run on the main
// thread one at a time (the settings file has no lock); set_library_root may run on any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/fs_env.h"
#include "common/json/json.h"
#include "common/result.h"
#include "shell/app_state.h"

namespace vedided::library {

inline constexpr const char* kSettingsFileName = "settings.json";
// The largest settings file that is read: the four keys take a few hundred bytes, a long library
// root a few thousand.
inline constexpr std::size_t kMaxSettingsBytes = std::size_t{1} << 20;

// Every key may be absent (the defaults below); `libraryRoot` may be null. Written with all four
// keys in this order, `libraryRoot` as null when absent.
struct Settings {
  std::optional<std::string> library_root;  // as the page sent it, neither trimmed nor canonical
  std::string close_action = shell::kCloseActionExit;
  bool ai_include_lyrics = false;
  bool auto_start = false;

  bool operator==(const Settings&) const = default;
  static const json::Record& json_record();
};

// Stores the canonical form of `path` as AppState's library root. Errors: "library root is not a
// directory", "canonicalize failed: {}", "state poisoned" (the root is then left as it was).
Status set_library_root(shell::AppState& state, std::string_view path);

// Reads `data_dir`/settings.json: the defaults (AppState untouched) when its metadata cannot be
// read; otherwise applies the White_Space-trimmed library root when not blank and the close action,
// and returns the record as parsed. Errors (AppState untouched): "read settings failed: {}" (a
// file above kMaxSettingsBytes: "File too large", the file left as it is), "parse settings
// failed: {}".
Result<Settings> load_settings(shell::AppState& state, const std::filesystem::path& data_dir);

// Creates `data_dir`, replaces settings.json atomically with the pretty form of `next`, then
// applies `next.library_root` untrimmed (when present) and the close action. Errors (AppState
// untouched): "create appdata dir failed: {}", "write settings failed: {}". The write goes through
// `env`.
Status save_settings(shell::AppState& state, const std::filesystem::path& data_dir,
                     const Settings& next, fs::FsEnv& env);

}  // namespace vedided::library
