#include "wifi_transfer/sync_paths.h"

#include <fcntl.h>

#include <string_view>
#include <utility>

#include "common/beneath.h"

namespace vedided::wifi {
namespace {

namespace stdfs = std::filesystem;

constexpr const char* kEscape = "path escape blocked";

// '\' becomes '/', then every leading '/' goes.
std::string clean_relative(std::string rel) {
  for (char& c : rel) {
    if (c == '\\') c = '/';
  }
  const std::size_t start = rel.find_first_not_of('/');
  return start == std::string::npos ? std::string() : rel.substr(start);
}

// A '..' part anywhere, or a drive-like ':' in the first part.
bool escapes_by_name(std::string_view cleaned) {
  bool first = true;
  while (true) {
    const std::size_t slash = cleaned.find('/');
    const std::string_view part = cleaned.substr(0, slash);
    if (part == "..") return true;
    if (first && part.find(':') != std::string_view::npos) return true;
    first = false;
    if (slash == std::string_view::npos) return false;
    cleaned.remove_prefix(slash + 1);
  }
}

}  // namespace

Result<std::string> clean_sync_path(const std::string& rel) {
  std::string cleaned = clean_relative(rel);
  if (cleaned.empty() || cleaned.find('\0') != std::string::npos) return Error{"invalid path"};
  if (escapes_by_name(cleaned)) return Error{kEscape};
  return cleaned;
}

Result<UniqueFd> resolve_read_target(const stdfs::path& root, const std::string& rel,
                                     fs::FsEnv& env) {
  Result<std::string> cleaned = clean_sync_path(rel);
  if (!cleaned) return std::move(cleaned).take_error();
  // Everything is reached from the root folder opened as it was resolved when the service
  // started: a root swapped for a link since then is refused, never followed.
  fs::BeneathOutcome root_folder = fs::open_root_folder(root, env);
  if (!root_folder.ok()) return Error{"canonicalize root failed: " + root_folder.error()};
  fs::BeneathOutcome found =
      fs::open_beneath(root_folder.fd.get(), root, *cleaned, O_PATH, fs::BeneathMode::kAuto, env);
  if (found.failed == fs::BeneathStep::kEscape) return Error{kEscape};
  if (!found.ok()) return Error{"canonicalize file failed: " + found.error()};
  return std::move(found.fd);
}

}  // namespace vedided::wifi
