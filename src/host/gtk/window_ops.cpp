/*
 * Runs window commands on a GTK window that may already be gone. The destroy signal clears the
 * stored pointer, and each operation checks it first and returns an error in that case. Presses on
 * the content widget are recorded as they happen, so that a later start_drag() can begin the move
 * from the latest one. The signal handlers hold this object's plain address, so it must stay alive
 * while they can fire.
 */
#include "host/gtk/window_ops.h"

namespace vedided::host::gtk {
namespace {
constexpr const char* kDestroyed = "window destroyed";
}

GtkWindowOps::GtkWindowOps(GtkWindow* window, GtkWidget* content) : window_(window) {
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
  // GDK delivers only the events a widget asks for; without this mask, presses might never reach
  // on_press.
  gtk_widget_add_events(content, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(content, "button-press-event", G_CALLBACK(on_press), this);
}

gboolean GtkWindowOps::on_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* ops = static_cast<GtkWindowOps*>(self);
  // Any button replaces the earlier record. Root coordinates are cut to whole numbers, so 100.7
  // becomes 100, as the move call takes integers.
  ops->last_press_ = {true, event->button, static_cast<gint>(event->x_root),
                      static_cast<gint>(event->y_root), event->time};
  return FALSE;  // the page still gets the press
}

void GtkWindowOps::on_destroy(GtkWidget*, gpointer self) {
  static_cast<GtkWindowOps*>(self)->window_ = nullptr;
}

// Takes a plain function pointer, so lambdas passed here cannot capture. Success means that `op`
// was called, not that the window manager complied.
Status GtkWindowOps::when_alive(void (*op)(GtkWindow*)) {
  if (window_ == nullptr) return Error{kDestroyed};
  op(window_);
  return ok_status();
}

Status GtkWindowOps::show() {
  return when_alive([](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
}
Status GtkWindowOps::hide() {
  return when_alive([](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
}
Status GtkWindowOps::unminimize() { return when_alive(gtk_window_deiconify); }
Status GtkWindowOps::focus() { return when_alive(gtk_window_present); }
Status GtkWindowOps::minimize() { return when_alive(gtk_window_iconify); }
Status GtkWindowOps::maximize() { return when_alive(gtk_window_maximize); }
Status GtkWindowOps::unmaximize() { return when_alive(gtk_window_unmaximize); }
Status GtkWindowOps::close() { return when_alive(gtk_window_close); }

Result<bool> GtkWindowOps::is_maximized() {
  if (window_ == nullptr) return Error{kDestroyed};
  return gtk_window_is_maximized(window_) != FALSE;
}

Status GtkWindowOps::start_drag() {
  if (window_ == nullptr) return Error{kDestroyed};
  // Works on a copy, so a pointer position filled in below is not remembered as a real press.
  Press press = last_press_;
  if (!press.seen) {
    // No press seen yet: start from where the pointer is now.
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return Error{"no pointer device"};
    gdk_device_get_position(pointer, nullptr, &press.root_x, &press.root_y);
  }
  gtk_window_begin_move_drag(window_, static_cast<gint>(press.button), press.root_x, press.root_y,
                             press.time);
  return ok_status();
}

}  // namespace vedided::host::gtk
