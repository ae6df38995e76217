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

// The parent folder could not be had: a folder on the way that cannot be made or entered (a name
// too long, one that may not be searched, a file in its place) is a failure to create it.
Error parent_folder_error(const fs::BeneathOutcome& outcome) {
  if (outcome.failed == fs::BeneathStep::kEscape) return Error{kEscape};
  Error failed = errno_error(outcome.err);
  failed.message = "create dir failed: " + failed.message;
  return failed;
}

// The folder `rel` beneath the root: made where missing (`create`), or the whole way existing.
fs::BeneathOutcome folder_beneath(int root_fd, const stdfs::path& root, const std::string& rel,
                                  bool create, fs::FsEnv& env) {
  const std::vector<std::string> parts = folder_parts(rel);
  fs::BeneathOutcome opened = fs::open_folder_beneath(
      root_fd, root, parts, create ? fs::MissingFolders::kCreate : fs::MissingFolders::kStop,
      fs::FolderAccess::kPath, fs::BeneathMode::kAuto, env);
  if (opened.ok() && opened.reached < parts.size()) {
    opened = fs::BeneathOutcome();
    opened.failed = fs::BeneathStep::kOpen;
    opened.err = ENOENT;
  }
  return opened;
}

// Where the link `name` in the folder `parent_rel` leads, relative to the root, when that place
// lies inside it.
fs::BeneathStep link_destination(int root_fd, const stdfs::path& root, int folder,
                                 const std::string& parent_rel, const std::string& name,
                                 std::string& destination, int& err, fs::FsEnv& env) {
  const std::string rel = parent_rel.empty() ? name : parent_rel + "/" + name;
  fs::BeneathOutcome target =
      fs::open_beneath(root_fd, root, rel, O_PATH, fs::BeneathMode::kAuto, env);
  if (target.ok()) return fs::relative_under_root(target.fd.get(), root, destination, err, env);
  err = target.err;
  if (target.failed == fs::BeneathStep::kEscape || target.err != ENOENT) return target.failed;
  // A link to a file not there yet: the file is made where the link's text says.
  std::string text;
  if ((err = env.read_link_at(folder, name.c_str(), text)) != 0) return fs::BeneathStep::kOpen;
  stdfs::path lexical = stdfs::path(text).is_absolute()
                            ? stdfs::path(text).lexically_normal()
                            : (root / parent_rel / text).lexically_normal();
  if (!fs::is_under_root(lexical, root)) return fs::BeneathStep::kEscape;
  destination = lexical.lexically_relative(root).string();
  if (destination == ".") destination.clear();
  return fs::BeneathStep::kNone;
}

}  // namespace

fs::BeneathStep follow_link_at_name(int root_fd, const stdfs::path& root,
                                    const std::string& parent_rel, UniqueFd& folder,
                                    std::string& name, int& err, fs::FsEnv& env) {
  struct stat st {};
  if (name.empty()) return fs::BeneathStep::kNone;
  // Nothing there yet, or a name that cannot be looked at (one too long for the file system, a
  // folder that may not be searched): no link is known to stand there, and the write that
  // follows reports what stops it. The write replaces whatever stands at the name without
  // following it, so nothing can land outside.
  if (env.stat_at(folder.get(), name.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0)
    return fs::BeneathStep::kNone;
  if (!S_ISLNK(st.st_mode)) return fs::BeneathStep::kNone;
  std::string destination;
  const fs::BeneathStep step =
      link_destination(root_fd, root, folder.get(), parent_rel, name, destination, err, env);
  if (step != fs::BeneathStep::kNone) return step;
  auto [dest_parent, dest_name] = split_last(destination);
  fs::BeneathOutcome dest_folder = folder_beneath(root_fd, root, dest_parent, false, env);
  if (!dest_folder.ok()) {
    err = dest_folder.err;
    return dest_folder.failed == fs::BeneathStep::kEscape ? dest_folder.failed
                                                          : fs::BeneathStep::kOpen;
  }
  folder = std::move(dest_folder.fd);
  name = dest_name;
  return fs::BeneathStep::kNone;
}

Result<WriteTarget> resolve_write_target(const stdfs::path& root, const std::string& rel,
                                         fs::FsEnv& env) {
  Result<std::string> cleaned = clean_sync_path(rel);
  if (!cleaned) return std::move(cleaned).take_error();
  // Everything is reached from the root folder opened as it was resolved when the service
  // started: a root swapped for a link since then is refused, never followed.
  fs::BeneathOutcome root_folder = fs::open_root_folder(root, env);
  if (!root_folder.ok()) return Error{"canonicalize root failed: " + root_folder.error()};
  const int root_fd = root_folder.fd.get();
  WriteTarget target;
  target.path = root / *cleaned;
  auto [parent_rel, name] = split_last(*cleaned);
  fs::BeneathOutcome folder = folder_beneath(root_fd, root, parent_rel, true, env);
  if (!folder.ok()) return parent_folder_error(folder);
  target.folder = std::move(folder.fd);
  target.name = name == "." ? std::string() : name;

  int err = 0;
  switch (follow_link_at_name(root_fd, root, parent_rel, target.folder, target.name, err, env)) {
    case fs::BeneathStep::kNone:
      return target;
    case fs::BeneathStep::kEscape:
      return Error{kEscape};
    default:
      return Error{"canonicalize parent failed: " + std::string(std::strerror(err))};
  }
}

}  // namespace vedided::wifi
