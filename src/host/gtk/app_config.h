// The desktop application's fixed configuration: identity, the window `main`, the page origin,
// (the granted page operations are in shell/page_modules.h). Compiled in; read-only.
#pragma once

#include <string>
#include <string_view>

#include "common/product.h"
#include "shell/page_modules.h"

namespace vedided::host::gtk {

inline constexpr const char* kProductName = product::kName;
inline constexpr const char* kVersion = product::kVersion;
inline constexpr const char* kIdentifier = "com.vedided.velmora";

inline constexpr const char* kMainWindowLabel = "main";
inline constexpr const char* kWindowTitle = product::kName;
inline constexpr int kWindowWidth = 1200;
inline constexpr int kWindowHeight = 820;

// The page is served from this origin so that its local storage stays the same across runs.
inline constexpr const char* kAppScheme = "app";
inline constexpr const char* kMusicScheme = "music";
inline constexpr std::string_view kAppOriginPrefix = "app://localhost/";
inline constexpr const char* kStartUrl = "app://localhost/index.html";

using host::is_granted;
using host::not_granted_message;

}  // namespace vedided::host::gtk
