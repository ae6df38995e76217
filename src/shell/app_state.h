// The process-wide application state and the running flag. AppState's fields each sit
// behind a lock of their own with a poisoned mark (a holder that fails leaves it poisoned for the
// life of the process, and every later use reports "state poisoned"). Thread-safe; never hold
// one field's lock while taking another's.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "common/locked.h"

namespace vedided::shell {

inline constexpr const char* kCloseActionExit = "exit";
inline constexpr const char* kCloseActionMinimizeToTray = "minimize_to_tray";

// The library root as the page last gave it (the scan's or the settings' text), beside the
// canonical folder it named at that moment.
struct GivenLibraryRoot {
  std::filesystem::path canonical;
  std::filesystem::path text;
};

struct AppState {
  // "http://127.0.0.1:{port}/{secret}/" once the media server has started; unset before.
  Locked<std::optional<std::string>> media_base_url;
  // "minimize_to_tray" hides the window on close; any other text lets it close.
  Locked<std::string> close_action{std::string(kCloseActionExit)};
  // The library folder in canonical form; unset until the settings or a scan set it.
  Locked<std::optional<std::filesystem::path>> library_root;
  // How the page spells that folder; set together with library_root (this one second).
  Locked<std::optional<GivenLibraryRoot>> library_root_given;
};

// The process-wide running flag: true from start, cleared (and never set again) when the user
// quits or the main window is destroyed. Relaxed loads and stores suffice: nothing else is
// published through it.
std::atomic<bool>& app_running();

}  // namespace vedided::shell
