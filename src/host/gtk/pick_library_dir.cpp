/*
 * Offers folder picking as a command and turns the chosen path into text that is valid UTF-8,
 * passing on an empty result when no folder was given.
 */
#include "host/gtk/pick_library_dir.h"

#include "common/text.h"

namespace vedided::host::gtk {

std::string path_to_text(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  if (text::is_valid_utf8(bytes)) return bytes;
  std::string out;
  out.reserve(bytes.size());
  // The loop has no step of its own: it relies on decode_utf8 moving `pos` past what it read, so
  // that function must always advance.
  for (size_t pos = 0; pos < bytes.size();) text::append_utf8(out, text::decode_utf8(bytes, pos));
  return out;
}

std::optional<std::string> pick_library_dir(host::Host& host) {
  std::optional<std::filesystem::path> folder = host.dialogs().pick_folder(kPickLibraryDirTitle);
  if (!folder) return std::nullopt;
  return path_to_text(*folder);
}

std::vector<shell::CommandDescriptor> picker_commands() {
  std::vector<shell::CommandDescriptor> table;
  table.push_back(shell::make_command(
      "pick_library_dir", shell::Runs::kSync,
      [](shell::AppHandle app) { return pick_library_dir(app.host()); }, shell::app_handle()));
  return table;
}

}  // namespace vedided::host::gtk
