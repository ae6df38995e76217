#include "wifi_transfer/sync_paths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string_view>
#include <system_error>
#include <utility>

#include "common/beneath.h"
#include "common/fs.h"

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

// The deepest ancestor of `path` (itself included) that exists.
stdfs::path deepest_existing(stdfs::path path) {
  std::error_code ec;
  while (!path.empty() && !stdfs::exists(stdfs::symlink_status(path, ec))) {
    if (path == path.parent_path()) break;
    path = path.parent_path();
  }
  return path;
}

}  // namespace

Result<std::string> clean_sync_path(const std::string& rel) {
  std::string cleaned = clean_relative(rel);
  if (cleaned.empty()) return Error{"invalid path"};
  if (escapes_by_name(cleaned)) return Error{kEscape};
  return cleaned;
}

Result<UniqueFd> find_sync_file(int root_fd, const stdfs::path& root, std::string_view cleaned) {
  if (cleaned.find('\0') != std::string_view::npos) return Error{"invalid path"};
  fs::BeneathOutcome found = fs::open_beneath(root_fd, root, cleaned, O_PATH);
  if (found.failed == fs::BeneathStep::kEscape) return Error{kEscape};
  if (!found.ok()) return Error{"canonicalize file failed: " + found.error()};
  return std::move(found.fd);
}

Result<stdfs::path> existing_folder_towards(const stdfs::path& candidate,
                                            const stdfs::path& canonical_root) {
  std::error_code ec;
  const stdfs::path existing = deepest_existing(candidate.parent_path());
  stdfs::path existing_canonical = stdfs::canonical(existing, ec);
  if (ec) return Error{"canonicalize parent failed: " + ec.message()};
  if (!fs::is_under_root(existing_canonical, canonical_root)) return Error{kEscape};
  return existing_canonical;
}

Status check_write_target(const stdfs::path& candidate, const stdfs::path& canonical_root,
                          std::string_view create_failed) {
  std::error_code ec;
  // Before any folder is made: what exists of the way there must already lie inside the root.
  VEDIDED_RETURN_IF_ERROR(existing_folder_towards(candidate, canonical_root));

  stdfs::create_directories(candidate.parent_path(), ec);
  if (ec) return Error{std::string(create_failed) + ec.message()};
  stdfs::path parent = stdfs::canonical(candidate.parent_path(), ec);
  if (ec) return Error{"canonicalize parent failed: " + ec.message()};
  if (!fs::is_under_root(parent, canonical_root)) return Error{kEscape};

  // A link standing at the target would take the write wherever it points.
  struct stat st;
  if (::lstat(candidate.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    stdfs::path target = stdfs::weakly_canonical(candidate, ec);
    if (ec || !fs::is_under_root(target, canonical_root)) return Error{kEscape};
  }
  return ok_status();
}

Result<stdfs::path> resolve_sync_path(const std::string& root, const std::string& rel,
                                      bool for_write) {
  const std::string cleaned = clean_relative(rel);
  if (cleaned.empty()) return Error{"invalid path"};
  std::error_code ec;
  const stdfs::path canonical_root = stdfs::canonical(root, ec);
  if (ec) return Error{"canonicalize root failed: " + ec.message()};
  if (escapes_by_name(cleaned)) return Error{kEscape};

  stdfs::path candidate = stdfs::path(root) / cleaned;
  if (for_write) {
    VEDIDED_RETURN_IF_ERROR(check_write_target(candidate, canonical_root, "create dir failed: "));
  } else {
    fs::BeneathOutcome root_folder = fs::open_root_folder(canonical_root);
    if (!root_folder.ok()) return Error{"canonicalize root failed: " + root_folder.error()};
    VEDIDED_RETURN_IF_ERROR(find_sync_file(root_folder.fd.get(), canonical_root, cleaned));
  }
  return candidate;
}

}  // namespace vedided::wifi
