/*
 * Builds a tray indicator with a small menu and reports clicks to one handler. Tray::create makes
 * the menu, writes the icon to disk and only then makes the indicator, which needs both. A click
 * reaches on_activate, which reads the id stored on the clicked widget and passes it on. When a
 * step fails, the half-built Tray is destroyed, so the destructor accepts members that are still
 * null.
 */
#include "host/gtk/tray.h"

#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <system_error>

#include "host/gtk/app_config.h"
#include "host/gtk/close_and_tray.h"
#include "host/gtk/default_icon.h"

namespace vedided::host::gtk {
namespace {

// The indicator looks the icon up by this name without an extension, while write_icon saves it as
// vedided-tray.png, so both must use the same constant.
constexpr const char* kIconName = "vedided-tray";
constexpr const char* kItemIdKey = "vedided-item-id";

// Writes the tray icon where the indicator can load it by name.
Result<std::filesystem::path> write_icon(GdkPixbuf* icon) {
  std::filesystem::path dir = std::filesystem::path(g_get_user_runtime_dir()) / kProductName;
  std::error_code ec;
  // A folder left from an earlier run is no error, and the save below replaces an old icon.
  std::filesystem::create_directories(dir, ec);
  if (ec) return Error{"cannot create the tray icon folder: " + ec.message()};
  std::filesystem::path file = dir / (std::string(kIconName) + ".png");
  GError* error = nullptr;
  if (!gdk_pixbuf_save(icon, file.c_str(), "png", &error, nullptr)) {
    std::string cause = error != nullptr ? error->message : "unknown failure";
    g_clear_error(&error);
    return Error{"cannot write the tray icon: " + cause};
  }
  return file;
}

}  // namespace

GdkPixbuf* new_default_icon_pixbuf() {
  const IconPixels& pixels = default_window_icon();
  // This pixbuf only borrows the pixels. Each row is the icon size times 4 bytes, one each for
  // red, green, blue and alpha, without padding.
  GdkPixbuf* borrowed =
      gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, kDefaultIconSize,
                               kDefaultIconSize, kDefaultIconSize * 4, nullptr, nullptr);
  // The deep copy owns its memory, so the caller can keep or release it independently of the pixel
  // table.
  GdkPixbuf* copy = gdk_pixbuf_copy(borrowed);
  g_object_unref(borrowed);
  return copy;
}

Result<std::unique_ptr<Tray>> Tray::create(ItemHandler on_item) {
  // The signal handlers below store this object's raw address, which stays the same when the
  // unique_ptr is returned.
  std::unique_ptr<Tray> tray(new Tray());
  tray->on_item_ = std::move(on_item);

  tray->show_item_ = gtk_menu_item_new_with_label(kShowWindowText);
  tray->quit_item_ = gtk_menu_item_new_with_label(kQuitText);
  tray->menu_ = gtk_menu_new();
  if (tray->show_item_ == nullptr || tray->quit_item_ == nullptr || tray->menu_ == nullptr) {
    return Error{"cannot create the tray menu"};
  }
  // Turns the floating reference into an owned one, which the destructor drops. The items get no
  // such reference: the menu owns them once appended, so their pointers are good only while it
  // lives.
  g_object_ref_sink(tray->menu_);
  for (auto [widget, id] :
       {std::pair{tray->show_item_, kShowWindowItem}, std::pair{tray->quit_item_, kQuitItem}}) {
    // Only the pointer is stored, so the id strings must outlast the widgets.
    g_object_set_data(G_OBJECT(widget), kItemIdKey, const_cast<char*>(id));
    g_signal_connect(widget, "activate", G_CALLBACK(on_activate), tray.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), widget);
  }
  gtk_widget_show_all(tray->menu_);

  GdkPixbuf* icon = new_default_icon_pixbuf();
  Result<std::filesystem::path> file = write_icon(icon);
  g_object_unref(icon);
  if (!file) return Error{file.error()};
  tray->icon_file_ = file->string();

  AppIndicator* indicator =
      app_indicator_new_with_path(kIdentifier, kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                  file->parent_path().c_str());
  if (indicator == nullptr) return Error{"cannot create the tray icon"};
  tray->indicator_ = G_OBJECT(indicator);
  app_indicator_set_title(indicator, kProductName);
  app_indicator_set_menu(indicator, GTK_MENU(tray->menu_));
  app_indicator_set_secondary_activate_target(indicator, tray->show_item_);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

Tray::~Tray() {
  // The indicator refers to the menu and is released first. Destroying the menu takes its items
  // along, and with them the handlers that hold this object's address; the last unref matches the
  // ref_sink in create().
  if (indicator_ != nullptr) g_object_unref(indicator_);
  if (menu_ != nullptr) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
}

GtkMenuItem* Tray::item(std::string_view id) const {
  if (id == kShowWindowItem) return GTK_MENU_ITEM(show_item_);
  if (id == kQuitItem) return GTK_MENU_ITEM(quit_item_);
  return nullptr;
}

void Tray::on_activate(GtkMenuItem* item, gpointer self) {
  auto* tray = static_cast<Tray*>(self);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  if (id != nullptr && tray->on_item_) tray->on_item_(id);
}

}  // namespace vedided::host::gtk
