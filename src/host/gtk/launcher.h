// Launcher and Trash of the desktop host, through GIO. Any thread.
//
// show_in_folder and show_properties ask the file manager over the session bus
// (org.freedesktop.FileManager1 ShowItems / ShowItemProperties); when no file manager answers,
// the file's folder is opened with the default handler instead. open_url hands the address to
// the default handler (never to a shell). move_to_trash is the freedesktop.org trash.
#pragma once

#include "platform/host.h"

namespace vedided::host::gtk {

class GioLauncher final : public Launcher {
 public:
  Status show_in_folder(const std::filesystem::path& path) override;
  Status show_properties(const std::filesystem::path& path) override;
  Status open_url(std::string_view url) override;
};

class GioTrash final : public Trash {
 public:
  Status move_to_trash(const std::filesystem::path& path) override;
};

}  // namespace vedided::host::gtk
