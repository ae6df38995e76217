// The default window icon: 16 x 16 RGBA, rows top to bottom, four bytes per pixel (not
// premultiplied), rendered at build time from the page's logo (v1/src/assets/logo.svg) with its
// tile drawn as a dark round disc: transparent corners and the cyan note. The window shows it and
// the tray icon is drawn from it. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>

namespace vedided::host::gtk {

inline constexpr int kDefaultIconSize = 16;
using IconPixels = std::array<uint8_t, kDefaultIconSize * kDefaultIconSize * 4>;

const IconPixels& default_window_icon();

}  // namespace vedided::host::gtk
