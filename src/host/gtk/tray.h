// The tray icon (Ayatana AppIndicator) with its two-item menu, "显示主窗口" (`show_window`) and
// "退出" (`quit_app`). This kind of tray offers no left click: the menu opens on click, and the
// secondary activation (middle click) activates `show_window`. The icon is a PNG drawn from the
// default window icon. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vedided::host::gtk {

// The default window icon as a pixbuf (transfer full).
GdkPixbuf* new_default_icon_pixbuf();

class Tray {
 public:
  using ItemHandler = std::function<void(std::string_view id)>;

  // Fails when the menu, the icon file or the indicator cannot be created.
  static Result<std::unique_ptr<Tray>> create(ItemHandler on_item);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // The menu item with this id, or null.
  GtkMenuItem* item(std::string_view id) const;
  const std::string& icon_file() const { return icon_file_; }

 private:
  Tray() = default;
  static void on_activate(GtkMenuItem* item, gpointer self);

  ItemHandler on_item_;
  GtkWidget* menu_ = nullptr;
  GtkWidget* show_item_ = nullptr;
  GtkWidget* quit_item_ = nullptr;
  GObject* indicator_ = nullptr;
  std::string icon_file_;
};

}  // namespace vedided::host::gtk
