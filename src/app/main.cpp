// The desktop program: hands over to the desktop host.
#include "common/log.h"
#include "shell/allocator_tuning.h"

#ifdef VEDIDED_HAVE_GTK_HOST
#include "host/gtk/run.h"
#endif

int main(int argc, char** argv) {
  // Before any thread starts (GTK's own included). A refusal leaves the allocator's defaults.
  (void)vedided::shell::fix_allocator_thresholds();
#ifdef VEDIDED_HAVE_GTK_HOST
  return vedided::host::gtk::run(argc, argv);
#else
  (void)argc;
  (void)argv;
  vedided::log::error_line("[Vedided] built without the desktop host");
  return 1;
#endif
}
