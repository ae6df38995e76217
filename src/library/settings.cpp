/*
 * Loads and saves the settings file and carries its library root and close action over into the
 * shared AppState. Loading parses the whole file before it applies anything, and saving applies
 * only after the file is written, so an error returned by either leaves the state as it was. Both
 * send the root through set_library_root, which checks it against the disk.
 */
#include "library/settings.h"

#include <system_error>
#include <utility>

#include "common/fs.h"
#include "common/json/path_field.h"
#include "common/text.h"

namespace vedided::library {
namespace {

// The close action is replaced unless its lock is poisoned, which is passed over silently.
void apply_close_action(shell::AppState& state, const std::string& close_action) {
  (void)state.close_action.set(close_action);
}

}  // namespace

const json::Record& Settings::json_record() {
  static const json::Record r(
      "Settings",
      {
          json::path_field<&Settings::library_root>("libraryRoot", json::kDefaulted),
          json::field<&Settings::close_action>("closeAction", json::kDefaulted),
          json::field<&Settings::ai_include_lyrics>("aiIncludeLyrics", json::kDefaulted),
          json::field<&Settings::auto_start>("autoStart", json::kDefaulted),
      });
  return r;
}

Status set_library_root(shell::AppState& state, std::string_view path) {
  const std::filesystem::path folder{std::string(path)};
  std::error_code ec;
  // A query that fails counts as "not a directory"; a link to a directory passes, because the
  // check follows links.
  if (!std::filesystem::is_directory(folder, ec) || ec) {
    return Error{"library root is not a directory"};
  }
  Result<fs::Path> canonical = fs::canonical_path(folder);
  if (!canonical) return Error{"canonicalize failed: " + canonical.error()};
  // Passed without a move, because the next line still needs the canonical path to pair it with
  // the folder as given.
  VEDIDED_RETURN_IF_ERROR(state.library_root.set(*canonical));
  return state.library_root_given.set(shell::GivenLibraryRoot{std::move(*canonical), folder});
}

Result<Settings> load_settings(shell::AppState& state, const std::filesystem::path& data_dir) {
  const std::filesystem::path path = data_dir / kSettingsFileName;
  std::error_code ec;
  (void)std::filesystem::status(path, ec);
  // A missing file sets `ec` too: the caller then gets default settings, and the state is not
  // touched.
  if (ec) return Settings{};

  Result<std::string> text = fs::read_file(path, kMaxSettingsBytes);
  if (!text) return Error{"read settings failed: " + text.error()};
  // Checked before parsing, so that bad bytes are reported as a read failure and not as a JSON
  // error.
  if (!text::is_valid_utf8(*text)) {
    return Error{"read settings failed: stream did not contain valid UTF-8"};
  }
  Result<Settings> settings = json::read_text<Settings>(*text);
  if (!settings) return Error{"parse settings failed: " + settings.error()};

  if (settings->library_root) {
    const std::string_view trimmed = text::trim_white_space(*settings->library_root);
    // A blank root counts as none. One that is refused, say because its folder is gone, does not
    // fail the load: the returned settings still carry its text.
    if (!trimmed.empty()) (void)set_library_root(state, trimmed);
  }
  apply_close_action(state, settings->close_action);
  return settings;
}

Status save_settings(shell::AppState& state, const std::filesystem::path& data_dir,
                     const Settings& next, fs::FsEnv& env) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  // Only `ec` tells of a failure; create_directories also returns false when the folder already
  // exists.
  if (ec) return Error{"create appdata dir failed: " + ec.message()};
  const std::string bytes = json::write_text(next, json::Layout::kPretty);
  Status written = fs::atomic_write_file(data_dir / kSettingsFileName, bytes, env);
  if (!written) return Error{"write settings failed: " + written.error()};

  // The file is already in place, so a refused root does not turn the save into an error.
  if (next.library_root) (void)set_library_root(state, *next.library_root);
  apply_close_action(state, next.close_action);
  return ok_status();
}

}  // namespace vedided::library
