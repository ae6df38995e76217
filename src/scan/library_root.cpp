/*
 * Accepts a library folder only after two file system checks, so either early return leaves the
 * stored root untouched and what is stored is the canonical path.
 */
#include "scan/library_root.h"

#include <filesystem>
#include <system_error>

#include "common/fs.h"

namespace vedided::scan {

Status set_library_root(shell::AppState& state, const std::string& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_directory(path, ec) || ec) {
    return Error{"library root is not a directory"};
  }
  Result<fs::Path> canonical = fs::canonical_path(path);
  if (!canonical) return Error{"canonicalize failed: " + canonical.error()};
  return state.library_root.set(std::move(*canonical));
}

}  // namespace vedided::scan
