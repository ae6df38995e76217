// WindowOps over one GtkWindow. Main thread only. After the window is destroyed every operation
// fails with "window destroyed". The start of a window move uses the last button press seen on
// the window's content, so the page can ask for it right after its own mousedown handler ran.
#pragma once

#include <gtk/gtk.h>

#include "platform/host.h"

namespace vedided::host::gtk {

class GtkWindowOps final : public WindowOps {
 public:
  // Watches `window` (and presses on `content`) until the window is destroyed.
  GtkWindowOps(GtkWindow* window, GtkWidget* content);

  Status show() override;
  Status hide() override;
  Status unminimize() override;
  Status focus() override;
  Status minimize() override;
  Status maximize() override;
  Status unmaximize() override;
  Result<bool> is_maximized() override;
  Status close() override;
  Status start_drag() override;

  bool alive() const { return window_ != nullptr; }
  GtkWindow* window() const { return window_; }

 private:
  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  Status when_alive(void (*op)(GtkWindow*));

  GtkWindow* window_;
  struct Press {
    bool seen = false;
    guint button = 1;
    gint root_x = 0, root_y = 0;
    guint32 time = GDK_CURRENT_TIME;
  } last_press_;
};

}  // namespace vedided::host::gtk
