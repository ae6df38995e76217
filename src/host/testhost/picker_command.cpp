/*
 * Adds a folder-picking command to a list that lacks one; its handler reaches the dialogs through
 * the app handle when it is called, not when it is registered.
 */
#include "host/testhost/picker_command.h"

#include <optional>
#include <string>

#include "common/text.h"

namespace vedided::testhost {

void add_picker_command(std::vector<shell::CommandDescriptor>& commands) {
  for (const auto& c : commands) {
    if (c.name == "pick_library_dir") return;
  }
  commands.push_back(shell::make_command(
      "pick_library_dir", shell::Runs::kSync,
      [](shell::AppHandle app) -> std::optional<std::string> {
        auto folder = app.host().dialogs().pick_folder(kPickLibraryDirTitle);
        if (!folder) return std::nullopt;
        std::string raw = folder->string();
        std::string text;
        // decode_utf8 moves `pos` past what it read, which is what ends this loop.
        for (size_t pos = 0; pos < raw.size();)
          text::append_utf8(text, text::decode_utf8(raw, pos));
        return text;
      },
      shell::app_handle()));
}

}  // namespace vedided::testhost
