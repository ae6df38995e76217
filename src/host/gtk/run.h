// The desktop program's entry: builds the GTK host and hands it to the shell's start-up.
#pragma once

namespace vedided::host::gtk {

// Returns the process exit code: 0 after a normal end, 101 after a failed start (as the shell's
// start-up gives), 1 when no display can be opened.
int run(int argc, char** argv);

}  // namespace vedided::host::gtk
