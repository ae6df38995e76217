#include "wifi_transfer/library_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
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

// A listed file as the enumeration met it; its metadata and absPath are read afterwards, while
// the walk goes on elsewhere.
struct FoundFile {
  std::string name;  // the entry's own name
  std::string rel_path;
  const char* kind;
  bool resolve_alone;    // a link, or of unknown type: its absPath is resolved on its own
  bool have_stat;        // the folder test read its metadata already
  struct stat st;        // then, or once described
  std::string abs_path;  // once described
};

// A walked folder (as walked, not canonical) and the listed files met in it.
struct FoundFolder {
  std::string path;
  std::vector<FoundFile> files;
};

// The walk itself: every folder entered in order, the listed files noted per folder. Only this
// part meets errors; it reads no file's metadata unless the entry's type asks for it. Each folder
// is handed to `done` once its entries are all read.
struct ListingWalk {
  std::string filter;              // '/' separators; empty keeps every file
  std::deque<FoundFolder>& found;  // a deque: what `done` was given stays in place
  std::function<void(FoundFolder&)> done;
  FolderPath folders;

  // `folder` is the path as walked; `rel` its relPath prefix ("" or ending in '/').
  Status walk(const std::string& folder, const std::string& rel) {
    DirStream dir(folder);
    if (dir.get() == nullptr) return Error{"read dir failed: " + std::string(std::strerror(errno))};
    struct stat self;
    if (::fstat(dir.fd(), &self) == 0) folders.push_back({self.st_dev, self.st_ino});
    FoundFolder& here = found.emplace_back(FoundFolder{folder, {}});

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
      const bool alone = entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
      here.files.push_back(
          FoundFile{std::string(name), std::move(rel_path), kind, alone, have_stat, st, {}});
    }
    if (!folders.empty()) folders.pop_back();
    done(here);
    return ok_status();
  }
};

// Reads what the records need of one walked folder's files: the metadata (links followed, else
// the link's own) and the absPath, from the folder's canonical form, or the file's own for a
// link, or the canonical root joined with relPath when that cannot be had. Leaves relPath alone.
void describe_folder(FoundFolder& folder, const stdfs::path& canonical_root) {
  if (folder.files.empty()) return;
  const int dir_fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::error_code ec;
  const stdfs::path canonical_folder = stdfs::canonical(folder.path, ec);
  const bool folder_known = !ec;
  std::string base = folder_known ? text::lossy_utf8(canonical_folder.native()) : std::string();
  if (!base.empty() && base.back() != '/') base += '/';
  for (FoundFile& found : folder.files) {
    if (!found.have_stat) {
      found.st = {};
      const std::string full = dir_fd >= 0 ? std::string() : folder.path + "/" + found.name;
      const int at = dir_fd >= 0 ? dir_fd : AT_FDCWD;
      const char* name = dir_fd >= 0 ? found.name.c_str() : full.c_str();
      if (::fstatat(at, name, &found.st, 0) != 0)
        (void)::fstatat(at, name, &found.st, AT_SYMLINK_NOFOLLOW);
    }
    if (!found.resolve_alone && folder_known) {
      found.abs_path.reserve(base.size() + found.name.size());
      found.abs_path = base;
      found.abs_path += text::lossy_utf8(found.name);
    } else {
      stdfs::path resolved = stdfs::canonical(stdfs::path(folder.path) / found.name, ec);
      found.abs_path = ec ? text::lossy_utf8((canonical_root / found.rel_path).native())
                          : text::lossy_utf8(resolved.native());
    }
  }
  if (dir_fd >= 0) ::close(dir_fd);
}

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
  // The metadata reads are most of the listing's time: each folder is described on the pool as
  // soon as the walk has read it, while the walk goes on.
  std::deque<FoundFolder> found;
  tbb::task_group describing;
  ListingWalk walk{
      filter_dir.value_or(std::string()),
      found,
      [&](FoundFolder& folder) {
        describing.run([&folder, &canonical_root] { describe_folder(folder, canonical_root); });
      },
      {}};
  std::replace(walk.filter.begin(), walk.filter.end(), '\\', '/');
  // The walk joins names onto the root as given; a trailing '/' would double the separator.
  std::string start = library_root;
  while (start.size() > 1 && start.back() == '/') start.pop_back();
  Status walked_ok = walk.walk(start, "");
  if (!walked_ok) {
    describing.wait();
    return std::move(walked_ok).take_error();
  }
  std::vector<WifiLibraryFile> states;
  add_state_entries(library_root, states);

  // The order is settled on the relPaths alone (which the describing leaves alone): a stable
  // sort of the walked files followed by the state entries, the position breaking ties.
  std::vector<std::pair<std::string_view, std::uint32_t>> order;
  for (const FoundFolder& folder : found) {
    for (const FoundFile& file : folder.files)
      order.emplace_back(file.rel_path, static_cast<std::uint32_t>(order.size()));
  }
  const std::size_t walked = order.size();
  for (const WifiLibraryFile& state : states)
    order.emplace_back(state.rel_path, static_cast<std::uint32_t>(order.size()));
  tbb::parallel_sort(order.begin(), order.end());
  std::vector<std::uint32_t> slot_of(order.size());
  for (std::uint32_t rank = 0; rank < order.size(); ++rank) slot_of[order[rank].second] = rank;
  describing.wait();

  // Each record built once, in its place.
  std::vector<WifiLibraryFile> files(order.size());
  for (std::size_t i = 0; i < states.size(); ++i) files[slot_of[walked + i]] = std::move(states[i]);
  std::vector<std::uint32_t> first_of(found.size());
  for (std::size_t i = 0, n = 0; i < found.size(); n += found[i].files.size(), ++i)
    first_of[i] = static_cast<std::uint32_t>(n);
  tbb::parallel_for(std::size_t{0}, found.size(), [&](std::size_t i) {
    std::uint32_t index = first_of[i];
    for (FoundFile& found_file : found[i].files) {
      WifiLibraryFile& file = files[slot_of[index++]];
      file.rel_path = std::move(found_file.rel_path);
      file.abs_path = std::move(found_file.abs_path);
      file.size = found_file.st.st_size < 0 ? 0 : static_cast<std::uint64_t>(found_file.st.st_size);
      file.last_modified = mtime_millis(found_file.st);
      file.kind = found_file.kind;
    }
  });
  return files;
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
