/*
 * Picks the data folder in two steps: one function gathers what the system reports, the other
 * decides from those values and creates the folder if it is absent. The decision still looks at
 * the real file system for the "portable" marker. No state is kept between calls.
 */
#include "shell/data_dir.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "common/product.h"

namespace vedided::shell {

const char* const kProductFolderName = product::kName;

namespace {

namespace stdfs = std::filesystem;

// A path exists when its metadata can be read (a dangling link does not exist).
bool path_exists(const stdfs::path& p) {
  std::error_code ec;
  // A failed status call yields a file type that counts as not existing, so an unreadable path
  // reads as absent instead of throwing.
  return stdfs::exists(stdfs::status(p, ec));
}

std::optional<stdfs::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to the empty string counts as unset.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return stdfs::path(value);
}

}  // namespace

DataDirSources system_data_dir_sources() {
  DataDirSources sources;
  std::error_code ec;
  stdfs::path exe = stdfs::read_symlink("/proc/self/exe", ec);
  if (!ec && !exe.empty()) sources.executable = exe;

  // The XDG base directory rules ignore a relative $XDG_CONFIG_HOME.
  std::optional<stdfs::path> xdg = env_path("XDG_CONFIG_HOME");
  if (xdg && xdg->is_absolute()) {
    sources.roaming = *xdg;
  } else if (std::optional<stdfs::path> home = env_path("HOME")) {
    sources.roaming = *home / ".config";
  }
  return sources;
}

stdfs::path resolve_data_dir(const DataDirSources& sources) {
  bool portable = path_exists("portable");
  if (!portable && sources.executable && sources.executable->has_parent_path()) {
    // The marker beside the executable is looked for only when the working directory has none and
    // the executable's path is known.
    portable = path_exists(sources.executable->parent_path() / "portable");
  }
  std::error_code ec;
  if (portable) {
    stdfs::path data = "data";
    if (!path_exists(data)) stdfs::create_directory(data, ec);
    return data;
  }
  stdfs::path dir = sources.roaming.value_or(".") / kProductFolderName;
  // The error code overload keeps a failed creation from throwing; the path is returned either
  // way.
  if (!path_exists(dir)) stdfs::create_directories(dir, ec);
  return dir;
}

stdfs::path resolve_data_dir() { return resolve_data_dir(system_data_dir_sources()); }

}  // namespace vedided::shell
