/*
 * Opens files and links through desktop services and moves files to the trash. Showing a file asks
 * the file manager over D-Bus first and falls back to opening its folder with the default handler.
 * The calls are synchronous, and GLib errors are turned into status texts on the way out.
 */
#include "host/gtk/launcher.h"

#include <gio/gio.h>

#include <string>

namespace vedided::host::gtk {
namespace {

constexpr int kBusTimeoutMs = 5000;

// Takes ownership of the error and frees it, so callers must not use it afterwards; null gives a
// generic text.
std::string take_message(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown failure";
  g_clear_error(&error);
  return text;
}

Result<std::string> file_uri(const std::filesystem::path& path) {
  GError* error = nullptr;
  std::filesystem::path absolute = path.is_absolute() ? path : std::filesystem::absolute(path);
  gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &error);
  if (uri == nullptr) return Error{take_message(error)};
  std::string text(uri);
  g_free(uri);
  return text;
}

// Calls a method of org.freedesktop.FileManager1 with one URI.
Status call_file_manager(const char* method, const std::string& uri) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return Error{take_message(error)};
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri.c_str());
  // The arguments "(ass)" are an array of strings, here one URI, followed by a single string. The
  // call consumes the new variant, so only the result needs releasing. The caller can wait up to
  // 5000 ms for the reply.
  GVariant* result = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", method, g_variant_new("(ass)", &uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (result == nullptr) return Error{take_message(error)};
  g_variant_unref(result);
  return ok_status();
}

Status launch_default(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    return Error{take_message(error)};
  }
  return ok_status();
}

// The file manager's method, else the folder that holds `path` opened by the default handler.
Status file_manager_or_folder(const char* method, const std::filesystem::path& path) {
  Result<std::string> uri = file_uri(path);
  if (!uri) return Error{uri.error()};
  Status asked = call_file_manager(method, *uri);
  if (asked) return asked;
  // For "/music/a.mp3" the fallback opens "/music". The file itself is not selected there, and for
  // properties too only the folder appears.
  std::filesystem::path absolute = path.is_absolute() ? path : std::filesystem::absolute(path);
  Result<std::string> folder = file_uri(absolute.parent_path());
  if (!folder) return Error{folder.error()};
  Status opened = launch_default(*folder);
  // Success of the fallback hides the file manager's error; when both fail, the message below
  // carries both reasons.
  if (opened) return opened;
  return Error{"cannot show " + absolute.string() + ": " + asked.error() + "; " + opened.error()};
}

}  // namespace

Status GioLauncher::show_in_folder(const std::filesystem::path& path) {
  return file_manager_or_folder("ShowItems", path);
}

Status GioLauncher::show_properties(const std::filesystem::path& path) {
  return file_manager_or_folder("ShowItemProperties", path);
}

// Copied into a string because the C interface needs null-terminated text.
Status GioLauncher::open_url(std::string_view url) { return launch_default(std::string(url)); }

Status GioTrash::move_to_trash(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  gboolean moved = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  // A failed move is reported and not followed by a permanent delete.
  if (!moved) return Error{take_message(error)};
  return ok_status();
}

}  // namespace vedided::host::gtk
