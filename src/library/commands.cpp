#include "library/commands.h"

#include <string>
#include <utility>

#include "library/cache_store.h"
#include "library/data_file.h"
#include "library/data_paths.h"
#include "library/library_folder.h"
#include "library/pick_library_dir.h"
#include "library/settings.h"
#include "shell/arg_kinds.h"
#include "shell/data_dir.h"

namespace vedided::library {

std::vector<shell::CommandDescriptor> commands() {
  using shell::Runs;
  return {
      shell::make_command(
          "load_settings", Runs::kSync,
          [](shell::AppState& state) -> Result<Settings> {
            return load_settings(state, shell::resolve_data_dir());
          },
          shell::app_state()),
      shell::make_command(
          "save_settings", Runs::kSync,
          [](shell::AppState& state, Settings next) -> Status {
            return save_settings(state, shell::resolve_data_dir(), next, fs::system_env());
          },
          shell::app_state(), shell::record<Settings>("next")),
      shell::make_command(
          "pick_library_dir", Runs::kSync,
          [](shell::AppHandle app) { return pick_library_dir(app.host().dialogs()); },
          shell::app_handle()),
      // The reply is the cache's compact text as the file form has it, or null without a file.
      shell::make_command(
          "load_library_cache", Runs::kSync,
          [](std::string library_root) -> Result<shell::JsonText> {
            const LibraryFolder folder = LibraryFolder::open_text(library_root, fs::system_env());
            Result<std::optional<LibraryCacheV2>> cache = load_library_cache(folder);
            if (!cache) return std::move(cache).take_error();
            shell::JsonText reply;
            if (!cache->has_value()) {
              reply.text = "null";
            } else {
              // The compact text is about the size of the file it was read from: one buffer of
              // that size (and a little for the host's envelope) spares a large library's reply
              // the copies of a growing string.
              const DataFileStamp file = DataFile(folder, kLibraryCacheFileName).stamp();
              const auto size = static_cast<size_t>(file.exists ? file.size : 0);
              reply.text.reserve(size + size / 16 + 256);
              (*cache)->serialize(reply.text);
            }
            return reply;
          },
          shell::path("libraryRoot")),
      shell::make_command(
          "save_library_cache", Runs::kSync,
          [](std::string library_root, LibraryCache cache) -> Status {
            return save_library_cache(library_root, cache, fs::system_env());
          },
          shell::path("libraryRoot"), shell::record<LibraryCache>("cache")),
  };
}

}  // namespace vedided::library
