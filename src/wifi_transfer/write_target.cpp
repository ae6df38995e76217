#include "wifi_transfer/write_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "common/beneath.h"
#include "common/fs.h"
#include "wifi_transfer/sync_paths.h"

namespace vedided::wifi {
namespace {

namespace stdfs = std::filesystem;

constexpr const char* kEscape = "path escape blocked";

std::pair<std::string, std::string> split_last(const std::string& rel) {
  const size_t slash = rel.rfind('/');
  if (slash == std::string::npos) return {std::string(), rel};
  return {rel.substr(0, slash), rel.substr(slash + 1)};
}

// The folders of a cleaned relative path: empty and "." parts name no folder.
std::vector<std::string> folder_parts(std::string_view rel) {
  std::vector<std::string> parts;
  while (!rel.empty()) {
    const size_t slash = rel.find('/');
    const std::string_view part = rel.substr(0, slash);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    rel = slash == std::string_view::npos ? std::string_view() : rel.substr(slash + 1);
  }
  return parts;
}

Error folder_error(const fs::BeneathOutcome& outcome) {
  const std::string cause = std::strerror(outcome.err);
  switch (outcome.failed) {
    case fs::BeneathStep::kEscape:
      return Error{kEscape};
    case fs::BeneathStep::kCreate:
      return Error{"create dir failed: " + cause};
    default:
      return Error{"canonicalize parent failed: " + cause};
  }
}

Result<UniqueFd> folder_beneath(int root_fd, const stdfs::path& root, const std::string& rel,
                                bool create) {
  const std::vector<std::string> parts = folder_parts(rel);
  fs::BeneathOutcome opened = fs::open_folder_beneath(
      root_fd, root, parts, create ? fs::MissingFolders::kCreate : fs::MissingFolders::kStop,
      fs::FolderAccess::kPath);
  if (!opened.ok()) return folder_error(opened);
  // Without `create` the whole way must exist.
  if (opened.reached < parts.size())
    return Error{"canonicalize parent failed: " + std::string(std::strerror(ENOENT))};
  return std::move(opened.fd);
}

// Where the link `name` in the folder `parent_rel` leads, relative to the root, when that place
// lies inside it.
Result<std::string> link_destination(int root_fd, const stdfs::path& root, int folder,
                                     const std::string& parent_rel, const std::string& name) {
  const std::string rel = parent_rel.empty() ? name : parent_rel + "/" + name;
  fs::BeneathOutcome target = fs::open_beneath(root_fd, root, rel, O_PATH);
  if (target.ok()) {
    std::string real;
    if (!fs::relative_under_root(target.fd.get(), root, real)) return Error{kEscape};
    return real;
  }
  if (target.failed == fs::BeneathStep::kEscape) return Error{kEscape};
  if (target.err != ENOENT) {
    return Error{"canonicalize parent failed: " + std::string(std::strerror(target.err))};
  }
  // A link to a file not there yet: the file is made where the link's text says.
  std::string text(4096, '\0');
  const ssize_t n = ::readlinkat(folder, name.c_str(), text.data(), text.size());
  if (n < 0) return Error{"canonicalize parent failed: " + std::string(std::strerror(errno))};
  text.resize(static_cast<size_t>(n));
  stdfs::path lexical = stdfs::path(text).is_absolute()
                            ? stdfs::path(text).lexically_normal()
                            : (root / parent_rel / text).lexically_normal();
  if (!fs::is_under_root(lexical, root)) return Error{kEscape};
  std::string relative = lexical.lexically_relative(root).string();
  if (relative == ".") relative.clear();
  return relative;
}

}  // namespace

Result<WriteTarget> resolve_write_target(int root_fd, const stdfs::path& root,
                                         const std::string& rel) {
  Result<std::string> cleaned = clean_sync_path(rel);
  if (!cleaned) return std::move(cleaned).take_error();
  WriteTarget target;
  target.path = root / *cleaned;
  auto [parent_rel, name] = split_last(*cleaned);
  Result<UniqueFd> folder = folder_beneath(root_fd, root, parent_rel, true);
  if (!folder) return std::move(folder).take_error();
  target.folder = std::move(*folder);
  target.name = name == "." ? std::string() : name;

  struct stat st {};
  if (!target.name.empty() &&
      ::fstatat(target.folder.get(), target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode)) {
    Result<std::string> destination =
        link_destination(root_fd, root, target.folder.get(), parent_rel, target.name);
    if (!destination) return std::move(destination).take_error();
    auto [dest_parent, dest_name] = split_last(*destination);
    Result<UniqueFd> dest_folder = folder_beneath(root_fd, root, dest_parent, false);
    if (!dest_folder) return std::move(dest_folder).take_error();
    target.folder = std::move(*dest_folder);
    target.name = dest_name;
  }
  return target;
}

}  // namespace vedided::wifi
