#include "x_pointer.h"

// Kept apart from the core's headers: Xlib's macros (Status, Success) clash with their names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace vedided::smoke {
namespace {

// The connection, or null when the display or its XTEST extension is not there.
Display* display() {
  static Display* const connection = []() -> Display* {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return nullptr;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &event_base, &error_base, &major, &minor)) {
      XCloseDisplay(d);
      return nullptr;
    }
    return d;
  }();
  return connection;
}

// Hands the faked event to the server at once, so that it is on its way when the reply goes out.
bool sent(Display* d, int result) {
  XSync(d, False);
  return result != 0;
}

}  // namespace

bool move_pointer(int x, int y) {
  Display* d = display();
  return d != nullptr && sent(d, XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime));
}

bool press_left_button(bool down) {
  Display* d = display();
  return d != nullptr &&
         sent(d, XTestFakeButtonEvent(d, Button1, down ? True : False, CurrentTime));
}

}  // namespace vedided::smoke
