// The real pointer of the X display the smoke test runs in, moved and pressed through the XTEST
// extension, so that the page gets presses the way a user gives them (through the X server, the
// toolkit and the web view). Its own connection to the display named by DISPLAY, opened on first
// use. Main thread only; false when the display or the extension is missing.
#pragma once

namespace vedided::smoke {

/** Moves the pointer to (x, y) in root-window pixels. */
bool move_pointer(int x, int y);

/** Presses (`down`) or lets go of the left button where the pointer is. */
bool press_left_button(bool down);

}  // namespace vedided::smoke
