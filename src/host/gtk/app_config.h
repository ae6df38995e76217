// The desktop application's fixed configuration: identity, the window `main`, the page origin,
// and the update endpoint (the granted page operations are in host/page_modules.h). Compiled in;
// read-only.
#pragma once

#include <string>
#include <string_view>

#include "shell/page_modules.h"

namespace vedided::host::gtk {

inline constexpr const char* kProductName = "Vedided";
inline constexpr const char* kVersion = "0.6.0";
inline constexpr const char* kIdentifier = "com.vedided.velmora";

inline constexpr const char* kMainWindowLabel = "main";
inline constexpr const char* kWindowTitle = "Vedided";
inline constexpr int kWindowWidth = 1200;
inline constexpr int kWindowHeight = 820;

// The page is served from this origin so that its local storage stays the same across runs.
inline constexpr const char* kAppScheme = "app";
inline constexpr const char* kMusicScheme = "music";
inline constexpr std::string_view kAppOriginPrefix = "app://localhost/";
inline constexpr const char* kStartUrl = "app://localhost/index.html";

// The update manifest's path on the product's web server.
inline constexpr const char* kUpdateManifestPath = "/apps/vedided/updater.json";
inline constexpr const char* kDefaultUpdateServer = "https://www.vedided.com";
// Overrides the update server (scheme, host and optional port, no path), e.g. for tests.
inline constexpr const char* kUpdateServerVariable = "VEDIDED_UPDATE_SERVER";

using host::is_granted;
using host::not_granted_message;

// The update server from the environment, else the built-in one; without a trailing '/'.
std::string update_server();

}  // namespace vedided::host::gtk
