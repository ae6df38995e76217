// Runs one call of the desktop's launcher or trash and prints its outcome: "ok", or "error: "
// followed by the cause (exit status 1). Usage: vedided_desktop_probe trash|show|properties|open
// <path or URL>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/gtk/launcher.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s trash|show|properties|open <path or URL>\n", argv[0]);
    return 2;
  }
  const std::string op = argv[1];
  const char* arg = argv[2];
  vedided::host::gtk::GioLauncher launcher;
  vedided::host::gtk::GioTrash trash;
  vedided::Status done = vedided::Error{"unknown operation " + op};
  if (op == "trash") done = trash.move_to_trash(arg);
  if (op == "show") done = launcher.show_in_folder(arg);
  if (op == "properties") done = launcher.show_properties(arg);
  if (op == "open") done = launcher.open_url(arg);
  if (!done) {
    std::printf("error: %s\n", done.error().c_str());
    return 1;
  }
  std::printf("ok\n");
  return 0;
}
