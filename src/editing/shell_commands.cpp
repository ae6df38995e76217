/*
 * Checks the page's text before it reaches the desktop launcher and puts the operation's name in
 * front of the launcher's own error. Paths are tested for control characters and links against a
 * short list of schemes. The CUE lookup launches nothing and only searches for a file. No state is
 * kept between calls.
 */
#include "editing/shell_commands.h"

#include <sys/stat.h>

#include <array>
#include <filesystem>

#include "common/text.h"
#include "cue_parser/companion.h"

namespace vedided::editing {
namespace {

constexpr char kControlMessage[] = "path contains invalid control characters";
constexpr std::array<std::string_view, 3> kOpenedSchemes = {"http", "https", "mailto"};

// The scheme of an absolute URI (ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) before ':'), or
// empty when the text does not start with one.
std::string_view uri_scheme(std::string_view url) {
  // The first colon decides: "mailto:a@b" gives "mailto", while ":x" has nothing before the colon
  // and "/a:b" fails on its first character.
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(url[0])) return {};
  for (size_t i = 1; i < colon; ++i) {
    char c = url[i];
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
  }
  return url.substr(0, colon);
}

// Links followed; a path that cannot be looked at is no file either.
bool names_regular_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Status open_folder(host::Launcher& launcher, std::string_view abs_path) {
  if (text::contains_control(abs_path)) return Error{kControlMessage};
  Status shown = launcher.show_in_folder(std::filesystem::path(abs_path));
  if (!shown) return Error{"failed to open folder: " + shown.error()};
  return ok_status();
}

Status open_file_properties(host::Launcher& launcher, std::string_view abs_path) {
  if (text::contains_control(abs_path)) return Error{kControlMessage};
  const std::filesystem::path path(abs_path);
  // A folder, a missing path and a dangling link all stop here, so the launcher is not called for
  // them.
  if (!names_regular_file(path)) return Error{"path is not a file"};
  Status shown = launcher.show_properties(path);
  if (!shown) return Error{"failed to open properties: " + shown.error()};
  return ok_status();
}

Status open_external_link(host::Launcher& launcher, std::string_view url) {
  const std::string_view scheme = uri_scheme(url);
  bool allowed = false;
  // An empty scheme equals none of the entries, so a link without a colon is refused.
  // "localhost:80" is refused too, since its scheme reads as "localhost", while "HTTPS:" passes.
  for (std::string_view s : kOpenedSchemes) allowed = allowed || text::ascii_iequals(scheme, s);
  if (!allowed) {
    return Error{"Failed to open URL: only http, https and mailto links are opened"};
  }
  Status opened = launcher.open_url(url);
  if (!opened) return Error{"Failed to open URL: " + opened.error()};
  return ok_status();
}

std::optional<std::string> check_cue_for_audio(std::string_view audio_path) {
  std::optional<std::filesystem::path> cue =
      cue_parser::find_companion_cue(std::filesystem::path(audio_path));
  if (!cue) return std::nullopt;
  // File names may hold bytes that are not UTF-8. The lossy form replaces them, so in that case
  // the returned text no longer names the file on disk.
  return text::lossy_utf8(cue->native());
}

}  // namespace vedided::editing
