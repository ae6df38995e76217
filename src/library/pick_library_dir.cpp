/*
 * Shows the host's folder picker and returns the choice as UTF-8 text, with a cancelled picker
 * passed on as nothing.
 */
#include "library/pick_library_dir.h"

#include <filesystem>

#include "common/text.h"

namespace vedided::library {

std::optional<std::string> pick_library_dir(host::Dialogs& dialogs) {
  std::optional<std::filesystem::path> folder = dialogs.pick_folder(kPickLibraryDirTitle);
  if (!folder) return std::nullopt;
  return text::lossy_utf8(folder->native());
}

}  // namespace vedided::library
