#include "host/gtk/default_icon.h"

namespace vedided::host::gtk {

const IconPixels& default_window_icon() {
  // The logo rendered at 16 x 16 with its tile drawn as a disc (cmake/RenderIcon.cmake).
  static const IconPixels pixels = {
#include "default_icon_rgba.inc"
  };
  return pixels;
}

}  // namespace vedided::host::gtk
