// The desktop program: hands over to the desktop host.
#include <cstdio>

#ifdef VEDIDED_HAVE_GTK_HOST
#include "common/log.h"
#include "host/gtk/run.h"
#endif

int main(int argc, char** argv) {
#ifdef VEDIDED_HAVE_GTK_HOST
  return vedided::host::gtk::run(argc, argv);
#else
  (void)argc;
  (void)argv;
  vedided::log::error_line("[Vedided] built without the desktop host");
  return 1;
#endif
}
