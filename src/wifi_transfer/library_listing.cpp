#include "wifi_transfer/library_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "common/clock.h"
#include "common/log.h"
#include "common/text.h"
#include "library/cache_store.h"
#include "library/data_paths.h"
#include "library/tag_state/tag_state_store.h"

namespace vedided::wifi {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view kDataFolder = library::kDataDirName;
constexpr std::string_view kFromMobileFolder = "_from_mobile";

// An open directory stream, closed when dropped.
class DirStream {
 public:
  explicit DirStream(const std::string& path) : dir_(::opendir(path.c_str())) {}
  ~DirStream() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;

  DIR* get() const { return dir_; }
  int fd() const { return ::dirfd(dir_); }

 private:
  DIR* dir_;
};

// The folders on the way down from the walk's start, so that a link back into one of them ends
// there instead of looping.
struct FolderId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FolderId&) const = default;
};
using FolderPath = std::vector<FolderId>;

bool on_path(const FolderPath& path, FolderId id) {
  return std::find(path.begin(), path.end(), id) != path.end();
}

// Whether the entry is a folder, links followed; its metadata (links followed, else the link's
// own) in `st` when `need_stat` or when the type had to be asked for.
bool is_folder_entry(int dir_fd, const dirent* entry, struct stat& st, bool& have_stat) {
  have_stat = false;
  if (entry->d_type == DT_DIR) return true;
  if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) return false;
  if (::fstatat(dir_fd, entry->d_name, &st, 0) != 0) return false;
  have_stat = true;
  return S_ISDIR(st.st_mode);
}

bool skip_name(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

std::uint64_t mtime_millis(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000u +
         static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000u;
}

// "audio", "lyric", or nothing for a file the listing leaves out.
const char* kind_for_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return nullptr;
  std::string_view ext = name.substr(dot + 1);
  if (ext.empty() || ext.size() > 4 || !text::is_valid_utf8(ext)) return nullptr;
  char lower[5] = {};
  for (std::size_t i = 0; i < ext.size(); ++i) {
    char c = ext[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view e(lower, ext.size());
  if (e == "mp3" || e == "flac" || e == "wav" || e == "m4a" || e == "aac" || e == "ogg" ||
      e == "opus") {
    return "audio";
  }
  if (e == "lrc") return "lyric";
  return nullptr;
}

struct ListingWalk {
  const stdfs::path& canonical_root;
  std::string filter;  // '/' separators; empty keeps every file
  std::vector<WifiLibraryFile>& out;
  FolderPath folders;

  // `folder` is the path as walked; `rel` its relPath prefix ("" or ending in '/').
  Status walk(const std::string& folder, const std::string& rel) {
    DirStream dir(folder);
    if (dir.get() == nullptr) return Error{"read dir failed: " + std::string(std::strerror(errno))};
    struct stat self;
    if (::fstat(dir.fd(), &self) == 0) folders.push_back({self.st_dev, self.st_ino});
    // One canonical form per folder; a file that is itself a link is resolved on its own.
    std::error_code ec;
    const stdfs::path canonical_folder = stdfs::canonical(folder, ec);
    const bool folder_known = !ec;

    while (true) {
      errno = 0;
      const dirent* entry = ::readdir(dir.get());
      if (entry == nullptr) {
        if (errno != 0) {
          return Error{"read dir entry failed: " + std::string(std::strerror(errno))};
        }
        break;
      }
      if (skip_name(entry->d_name)) continue;
      const std::string_view name(entry->d_name);
      struct stat st;
      bool have_stat = false;
      if (is_folder_entry(dir.fd(), entry, st, have_stat)) {
        if (!have_stat && ::fstatat(dir.fd(), entry->d_name, &st, 0) != 0) {
          return Error{"read dir failed: " + std::string(std::strerror(errno))};
        }
        if (on_path(folders, {st.st_dev, st.st_ino})) continue;  // a link back up the tree
        std::string child = folder;
        child += '/';
        child += name;
        VEDIDED_RETURN_IF_ERROR(walk(child, rel + text::lossy_utf8(name) + "/"));
        continue;
      }
      const char* kind = kind_for_name(name);
      if (kind == nullptr) continue;
      std::string rel_path = rel + text::lossy_utf8(name);
      if (!filter.empty() && !rel_path.starts_with(filter)) continue;
      add_file(dir.fd(), entry, std::move(rel_path), kind,
               folder_known ? &canonical_folder : nullptr, folder, have_stat ? &st : nullptr);
    }
    if (!folders.empty()) folders.pop_back();
    return ok_status();
  }

  void add_file(int dir_fd, const dirent* entry, std::string rel_path, const char* kind,
                const stdfs::path* canonical_folder, const std::string& folder,
                const struct stat* known) {
    struct stat st {};
    if (known != nullptr) {
      st = *known;
    } else if (::fstatat(dir_fd, entry->d_name, &st, 0) != 0) {
      (void)::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW);
    }
    WifiLibraryFile file;
    std::error_code ec;
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN && canonical_folder != nullptr) {
      file.abs_path = text::lossy_utf8((*canonical_folder / entry->d_name).native());
    } else {
      stdfs::path resolved = stdfs::canonical(stdfs::path(folder) / entry->d_name, ec);
      file.abs_path = ec ? text::lossy_utf8((canonical_root / rel_path).native())
                         : text::lossy_utf8(resolved.native());
    }
    file.rel_path = std::move(rel_path);
    file.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
    file.last_modified = mtime_millis(st);
    file.kind = kind;
    out.push_back(std::move(file));
  }
};

// The state entry for `_data`/`name`, when its metadata can be read.
std::optional<WifiLibraryFile> state_entry(const std::string& library_root, std::string_view name,
                                           struct stat& st, bool& found) {
  const stdfs::path path = stdfs::path(library_root) / kDataFolder / name;
  found = ::stat(path.c_str(), &st) == 0;
  if (!found) return std::nullopt;
  WifiLibraryFile file;
  file.rel_path = std::string(kDataFolder) + "/" + std::string(name);
  file.abs_path = text::lossy_utf8(path.native());
  file.size = static_cast<std::uint64_t>(st.st_size);
  file.last_modified = mtime_millis(st);
  file.kind = "state";
  return file;
}

void add_state_entries(const std::string& library_root, std::vector<WifiLibraryFile>& out) {
  const std::string tags_name(library::kTagStateFileName);
  const stdfs::path tags_path = stdfs::path(library_root) / kDataFolder / tags_name;
  log::error_line("[WiFi] 标签文件检查: library_root=" + text::quoted_form(library_root) +
                  ", 标签文件路径=" + text::quoted_form(tags_path.native()));
  struct stat st;
  bool found = false;
  std::optional<WifiLibraryFile> tags = state_entry(library_root, tags_name, st, found);
  log::error_line(std::string("[WiFi] 标签文件是否存在: ") + (found ? "true" : "false"));
  if (!tags) {
    log::error_line("[WiFi] ⚠️ 标签文件不存在，跳过同步");
  } else {
    log::error_line("[WiFi] ✅ 找到标签文件，大小: " + std::to_string(tags->size) + " bytes");
    out.push_back(std::move(*tags));
  }
  if (std::optional<WifiLibraryFile> cache =
          state_entry(library_root, library::kLibraryCacheFileName, st, found)) {
    log::error_line("[WiFi] ✅ 找到曲库缓存文件，大小: " + std::to_string(cache->size) + " bytes");
    out.push_back(std::move(*cache));
  }
}

using NameSizes = std::unordered_map<std::string, std::uint64_t>;

// The existing-file check's walk: every file's lower-cased name -> size; unreadable folders and
// entries are passed over.
void collect_file_sizes(const std::string& folder, NameSizes& sizes, FolderPath& folders) {
  DirStream dir(folder);
  if (dir.get() == nullptr) return;
  struct stat self;
  if (::fstat(dir.fd(), &self) == 0) folders.push_back({self.st_dev, self.st_ino});
  while (const dirent* entry = ::readdir(dir.get())) {
    if (skip_name(entry->d_name)) continue;
    const std::string_view name(entry->d_name);
    struct stat st;
    bool have_stat = false;
    if (is_folder_entry(dir.fd(), entry, st, have_stat)) {
      if (name == kDataFolder || name == kFromMobileFolder) continue;
      if (!have_stat && ::fstatat(dir.fd(), entry->d_name, &st, 0) != 0) continue;
      if (on_path(folders, {st.st_dev, st.st_ino})) continue;
      collect_file_sizes(folder + "/" + std::string(name), sizes, folders);
      continue;
    }
    if (!have_stat && ::fstatat(dir.fd(), entry->d_name, &st, 0) != 0) continue;
    sizes.insert_or_assign(text::to_lower(text::lossy_utf8(name)),
                           static_cast<std::uint64_t>(st.st_size));
  }
  if (!folders.empty()) folders.pop_back();
}

// The last component of a phone path ('/' and '\' both separate, trailing ones ignored); nothing
// for an empty path or one ending in "..".
std::optional<std::string_view> last_component(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  const std::size_t sep = path.find_last_of("/\\");
  std::string_view last = sep == std::string_view::npos ? path : path.substr(sep + 1);
  if (last.empty() || last == "..") return std::nullopt;
  return last;
}

}  // namespace

Result<std::vector<WifiLibraryFile>> list_library_files(
    const std::string& library_root, const std::optional<std::string>& filter_dir) {
  std::error_code ec;
  const stdfs::path canonical_root = stdfs::canonical(library_root, ec);
  if (ec || library_root.empty()) {
    return Error{"canonicalize library root failed: " +
                 (ec ? ec.message() : std::string("No such file or directory"))};
  }
  std::vector<WifiLibraryFile> files;
  ListingWalk walk{canonical_root, filter_dir.value_or(std::string()), files, {}};
  std::replace(walk.filter.begin(), walk.filter.end(), '\\', '/');
  // The walk joins names onto the root as given; a trailing '/' would double the separator.
  std::string start = library_root;
  while (start.size() > 1 && start.back() == '/') start.pop_back();
  VEDIDED_RETURN_IF_ERROR(walk.walk(start, ""));
  add_state_entries(library_root, files);
  // Sorted by position, each record moved once: the records are large to move around.
  std::vector<std::uint32_t> order(files.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return files[a].rel_path < files[b].rel_path;
  });
  std::vector<WifiLibraryFile> sorted;
  sorted.reserve(files.size());
  for (std::uint32_t i : order) sorted.push_back(std::move(files[i]));
  return sorted;
}

std::string root_display_name(const std::string& library_root) {
  std::string_view path = library_root;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "..") return "Library";
  return text::lossy_utf8(last);
}

Result<WifiSyncManifest> build_manifest(const std::string& library_root,
                                        const WifiDeviceInfo& device) {
  WifiSyncManifest manifest;
  manifest.device = device;
  manifest.root_name = root_display_name(library_root);
  manifest.generated_at = now_millis();
  Result<std::vector<WifiLibraryFile>> files = list_library_files(library_root, std::nullopt);
  if (!files) return std::move(files).take_error();
  manifest.files = std::move(*files);
  return manifest;
}

std::vector<WifiExistingFile> check_existing_files(const std::string& library_root,
                                                   const std::vector<std::string>& rel_paths) {
  NameSizes sizes;
  FolderPath folders;
  collect_file_sizes(library_root, sizes, folders);
  const stdfs::path from_mobile = stdfs::path(library_root) / kFromMobileFolder;
  struct stat st;
  if (::stat(from_mobile.c_str(), &st) == 0) {
    folders.clear();
    collect_file_sizes(from_mobile.native(), sizes, folders);
  }
  std::vector<WifiExistingFile> out;
  out.reserve(rel_paths.size());
  for (const std::string& rel : rel_paths) {
    WifiExistingFile answer{rel, false, 0};
    if (std::optional<std::string_view> name = last_component(rel)) {
      auto found = sizes.find(text::to_lower(text::lossy_utf8(*name)));
      if (found != sizes.end()) {
        answer.exists = true;
        answer.size = found->second;
      }
    }
    out.push_back(std::move(answer));
  }
  return out;
}

}  // namespace vedided::wifi
