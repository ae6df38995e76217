// The desktop application's fixed configuration: identity, the window `main`, the page origin,
// the host operations the page is granted and the update endpoint. Compiled in; read-only.
#pragma once

#include <string>
#include <string_view>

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

// True when the page may call this operation of this host module (window, event, dialog, shell,
// updater). The program's own commands need no grant and are not asked about here.
bool is_granted(std::string_view module, std::string_view operation);

// The refusal text of an operation that is not granted.
std::string not_granted_message(std::string_view module, std::string_view operation);

// The update server from the environment, else the built-in one; without a trailing '/'.
std::string update_server();

}  // namespace vedided::host::gtk
