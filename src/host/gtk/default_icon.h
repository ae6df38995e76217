// The default window icon: 16 x 16 RGBA, rows top to bottom, four bytes per pixel (not
// premultiplied). A dark round disc with transparent corners and a cyan music note on it; the
// window shows it and the tray icon is drawn from it. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>

namespace vedided::host::gtk {

inline constexpr int kDefaultIconSize = 16;
using IconPixels = std::array<uint8_t, kDefaultIconSize * kDefaultIconSize * 4>;

const IconPixels& default_window_icon();

}  // namespace vedided::host::gtk
