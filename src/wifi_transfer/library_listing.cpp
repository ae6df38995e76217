// The walk reads every folder from a descriptor: the root opened without following a link at
// its own name, each folder opened relative to the one it lies in, each file's metadata read
// relative to its folder; nothing is looked up again by the joined path text. Each file is
// noted compactly (its relPath in one text for all, its absPath as its folder's canonical path
// and its name), sorted once, and written out as records or straight as the reply's JSON text.
#include "wifi_transfer/library_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "common/json/write.h"
#include "common/log.h"
#include "common/result.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "library/data_file.h"
#include "library/data_paths.h"
#include "library/library_folder.h"

namespace vedided::wifi {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view kDataFolder = library::kDataDirName;
constexpr std::string_view kFromMobileFolder = "_from_mobile";
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;

// A folder being read, from a descriptor that it takes over; closed when dropped.
class FolderReader {
 public:
  explicit FolderReader(UniqueFd fd) : dir_(::fdopendir(fd.get())) {
    if (dir_ != nullptr) (void)fd.release();
  }
  ~FolderReader() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  FolderReader(const FolderReader&) = delete;
  FolderReader& operator=(const FolderReader&) = delete;

  bool is_open() const { return dir_ != nullptr; }
  int fd() const { return ::dirfd(dir_); }
  // The next entry other than "." and "..", nothing at the end; `failed` tells an end by error.
  const dirent* next(bool& failed) {
    failed = false;
    while (true) {
      errno = 0;
      const dirent* entry = ::readdir(dir_);
      if (entry == nullptr) {
        failed = errno != 0;
        return nullptr;
      }
      const char* n = entry->d_name;
      if (!(n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))) return entry;
    }
  }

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

class FolderPath {
 public:
  // False when the folder is already on the way (a link back up the tree).
  bool enter(const struct stat& st) {
    const FolderId id{st.st_dev, st.st_ino};
    if (std::find(ids_.begin(), ids_.end(), id) != ids_.end()) return false;
    ids_.push_back(id);
    return true;
  }
  void leave() { ids_.pop_back(); }

 private:
  std::vector<FolderId> ids_;
};

// What an entry is, links followed; `st` holds its metadata (links followed) when `have_stat`.
struct EntryType {
  bool folder = false;
  bool link = false;  // a link (also where the folder did not tell the entry's type)
  bool have_stat = false;
};

EntryType entry_type(int dir_fd, const dirent* entry, struct stat& st) {
  EntryType type;
  if (entry->d_type == DT_DIR) {
    type.folder = true;
    return type;
  }
  if (entry->d_type == DT_UNKNOWN) {
    // A file system that does not tell types: the entry's own metadata says what it is.
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return type;
    if (!S_ISLNK(st.st_mode)) {
      type.folder = S_ISDIR(st.st_mode);
      type.have_stat = true;
      return type;
    }
  } else if (entry->d_type != DT_LNK) {
    return type;
  }
  type.link = true;
  type.have_stat = ::fstatat(dir_fd, entry->d_name, &st, 0) == 0;
  type.folder = type.have_stat && S_ISDIR(st.st_mode);
  return type;
}

// Appends `bytes` as text, characters that cannot be represented as U+FFFD.
void append_lossy(std::string& out, std::string_view bytes) {
  if (text::is_valid_utf8(bytes)) {
    out += bytes;
  } else {
    out += text::lossy_utf8(bytes);
  }
}

// Where the descriptor `fd` lies, as text; nothing when the system cannot say.
std::optional<std::string> real_path(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string real(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), real.data(), real.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= real.size() || real[0] != '/') return std::nullopt;
  real.resize(static_cast<std::size_t>(n));
  return text::lossy_utf8(real);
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

// A walked folder's two prefixes: of relPath and of absPath (its canonical path); "" or ending
// in '/'.
struct WalkedFolder {
  std::string rel;
  std::string base;
};

// One listed file. Its relPath lies in the listing's text of all relPaths; its absPath is its
// folder's base followed by its name, unless it has one of its own (a link, a state entry).
struct Listed {
  std::size_t rel_at = 0;
  std::uint32_t rel_size = 0;
  std::uint32_t folder = 0;
  std::uint32_t own_abs = 0;  // 1 + its index in `own_abs`, or 0
  std::uint64_t size = 0;
  std::uint64_t last_modified = 0;
  const char* kind = nullptr;
};

// The listing in compact form: the files in walk order, and their order by relPath.
struct Listing {
  std::string canonical_root;
  std::vector<WalkedFolder> folders;
  std::string rels;
  std::vector<Listed> files;
  std::vector<std::string> own_abs;
  std::vector<std::uint32_t> order;  // positions in `files`

  std::string_view rel(const Listed& f) const {
    return std::string_view(rels).substr(f.rel_at, f.rel_size);
  }
  // The file's absPath, in `scratch` when it has to be put together.
  std::string_view abs(const Listed& f, std::string& scratch) const {
    if (f.own_abs != 0) return own_abs[f.own_abs - 1];
    const WalkedFolder& folder = folders[f.folder];
    scratch.assign(folder.base);
    scratch.append(rel(f).substr(folder.rel.size()));
    return scratch;
  }
};

// The walk: every folder entered in order, from descriptors only (each folder opened relative to
// the one it lies in, links followed), the listed files noted with their metadata.
class ListingWalk {
 public:
  ListingWalk(Listing& out, std::string filter) : out_(out), filter_(std::move(filter)) {}

  // Walks the folder `fd` (taken over), whose prefixes are out_.folders[index].
  Status walk(UniqueFd fd, std::uint32_t index) {
    FolderReader dir(std::move(fd));
    if (!dir.is_open()) return Error{"read dir failed: " + errno_text()};
    struct stat self;
    if (::fstat(dir.fd(), &self) != 0) return Error{"read dir failed: " + errno_text()};
    if (!on_way_.enter(self)) return ok_status();
    bool failed = false;
    while (const dirent* entry = dir.next(failed)) {
      struct stat st;
      const EntryType type = entry_type(dir.fd(), entry, st);
      const std::string_view name(entry->d_name);
      if (type.folder) {
        VEDIDED_RETURN_IF_ERROR(enter(dir.fd(), index, name, type.link));
      } else if (const char* kind = kind_for_name(name)) {
        note(dir.fd(), index, name, kind, type, st);
      }
    }
    if (failed) return Error{"read dir entry failed: " + errno_text()};
    on_way_.leave();
    return ok_status();
  }

 private:
  Status enter(int dir_fd, std::uint32_t parent, std::string_view name, bool link) {
    // A folder entry is not followed, so that its canonical path is known without asking; one
    // that became a link since it was read is taken as the link it now is.
    UniqueFd child(::openat(dir_fd, name.data(), kFolderFlags | (link ? 0 : O_NOFOLLOW)));
    if (child.get() < 0 && !link && (errno == ELOOP || errno == ENOTDIR)) {
      link = true;
      child = UniqueFd(::openat(dir_fd, name.data(), kFolderFlags));
    }
    if (child.get() < 0) return Error{"read dir failed: " + errno_text()};
    WalkedFolder folder;
    folder.rel = out_.folders[parent].rel;
    append_lossy(folder.rel, name);
    folder.rel += '/';
    if (!link) {
      folder.base = out_.folders[parent].base;
      append_lossy(folder.base, name);
      folder.base += '/';
    } else if (std::optional<std::string> real = real_path(child.get())) {
      // Reached through a link, the folder's canonical path is wherever the link led.
      folder.base = std::move(*real);
      if (folder.base.back() != '/') folder.base += '/';
    } else {
      folder.base = out_.canonical_root + folder.rel;
    }
    const auto index = static_cast<std::uint32_t>(out_.folders.size());
    out_.folders.push_back(std::move(folder));
    return walk(std::move(child), index);
  }

  void note(int dir_fd, std::uint32_t folder, std::string_view name, const char* kind,
            const EntryType& type, struct stat& st) {
    const std::size_t at = out_.rels.size();
    out_.rels += out_.folders[folder].rel;
    append_lossy(out_.rels, name);
    const std::string_view rel = std::string_view(out_.rels).substr(at);
    if (!filter_.empty() && !rel.starts_with(filter_)) {
      out_.rels.resize(at);
      return;
    }
    Listed file;
    file.rel_at = at;
    file.rel_size = static_cast<std::uint32_t>(rel.size());
    file.folder = folder;
    file.kind = kind;
    if (!type.have_stat && ::fstatat(dir_fd, name.data(), &st, 0) != 0 &&
        ::fstatat(dir_fd, name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      st = {};
    }
    file.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
    file.last_modified = mtime_millis(st);
    if (type.link) {
      // A link's absPath is where it leads; one that leads nowhere keeps its place in the root.
      UniqueFd target(::openat(dir_fd, name.data(), O_PATH | O_CLOEXEC));
      std::optional<std::string> real = target.get() >= 0 ? real_path(target.get()) : std::nullopt;
      out_.own_abs.push_back(real ? std::move(*real) : out_.canonical_root + std::string(rel));
      file.own_abs = static_cast<std::uint32_t>(out_.own_abs.size());
    }
    out_.files.push_back(file);
  }

  Listing& out_;
  std::string filter_;
  FolderPath on_way_;
};

// The library folder of the listing (library_folder.h): a root or a folder above it swapped for a
// link since it was resolved is refused, never followed. `reading` is the same folder open for
// reading, reopened through its descriptor, never by name again.
struct ListedRoot {
  library::LibraryFolder folder;
  UniqueFd reading;
};

Result<ListedRoot> open_root(const stdfs::path& canonical_root) {
  library::LibraryFolder folder = library::LibraryFolder::open(canonical_root, fs::system_env());
  if (!folder.ok()) {
    if (folder.err() == ENOENT) return Error{"canonicalize library root failed: " + folder.error()};
    return Error{"read dir failed: " + folder.error()};
  }
  UniqueFd fd(::openat(folder.fd(), ".", kFolderFlags));
  if (fd.get() < 0) return Error{"read dir failed: " + errno_text()};
  return ListedRoot{std::move(folder), std::move(fd)};
}

// The root as the page gives it, made canonical, and opened as open_root does.
Result<ListedRoot> open_page_root(const std::string& library_root) {
  std::error_code ec;
  const stdfs::path canonical = stdfs::canonical(library_root, ec);
  if (ec || library_root.empty()) {
    return Error{"canonicalize library root failed: " +
                 (ec ? ec.message() : std::string("No such file or directory"))};
  }
  return open_root(canonical);
}

// The state entry for `_data`/`name`, when its metadata can be read beneath the library folder:
// a `_data` or file that leads out of the library is not offered (`refused` tells why).
bool add_state_entry(const library::LibraryFolder& folder, const std::string& library_root,
                     std::string_view name, Listing& out, std::uint64_t& size,
                     std::optional<std::string>& refused) {
  Result<std::optional<struct stat>> found = library::DataFile(folder, name).status();
  if (!found || !found->has_value()) {
    if (!found) refused = found.error();
    return false;
  }
  const struct stat& st = **found;
  const std::string rel = std::string(kDataFolder) + "/" + std::string(name);
  Listed file;
  file.rel_at = out.rels.size();
  file.rel_size = static_cast<std::uint32_t>(rel.size());
  out.rels += rel;
  file.size = size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
  file.last_modified = mtime_millis(st);
  file.kind = "state";
  out.own_abs.push_back(
      text::lossy_utf8((stdfs::path(library_root) / kDataFolder / name).native()));
  file.own_abs = static_cast<std::uint32_t>(out.own_abs.size());
  out.files.push_back(file);
  return true;
}

void add_state_entries(const library::LibraryFolder& folder, const std::string& library_root,
                       Listing& out) {
  const std::string tags_name(library::kTagStateFileName);
  const stdfs::path tags_path = stdfs::path(library_root) / kDataFolder / tags_name;
  log::error_line("[WiFi] 标签文件检查: library_root=" + text::quoted_form(library_root) +
                  ", 标签文件路径=" + text::quoted_form(tags_path.native()));
  std::uint64_t size = 0;
  std::optional<std::string> refused;
  const bool tags = add_state_entry(folder, library_root, tags_name, out, size, refused);
  log::error_line(std::string("[WiFi] 标签文件是否存在: ") + (tags ? "true" : "false"));
  if (refused) {
    log::error_line("[WiFi] ⚠️ 标签文件跳过同步: " + *refused);
  } else if (!tags) {
    log::error_line("[WiFi] ⚠️ 标签文件不存在，跳过同步");
  } else {
    log::error_line("[WiFi] ✅ 找到标签文件，大小: " + std::to_string(size) + " bytes");
  }
  refused.reset();
  if (add_state_entry(folder, library_root, library::kLibraryCacheFileName, out, size, refused)) {
    log::error_line("[WiFi] ✅ 找到曲库缓存文件，大小: " + std::to_string(size) + " bytes");
  } else if (refused) {
    log::error_line("[WiFi] ⚠️ 曲库缓存文件跳过同步: " + *refused);
  }
}

// Lists the library from its root folder (whose canonical path is `canonical_root`): the walk,
// the state entries, then the order of all by relPath (ties in walk order).
Result<Listing> make_listing(ListedRoot root, const std::string& canonical_root,
                             const std::string& library_root,
                             const std::optional<std::string>& filter_dir) {
  Listing out;
  out.canonical_root = canonical_root;
  if (out.canonical_root.empty() || out.canonical_root.back() != '/') out.canonical_root += '/';
  out.folders.push_back({"", out.canonical_root});
  std::string filter = filter_dir.value_or(std::string());
  std::replace(filter.begin(), filter.end(), '\\', '/');
  ListingWalk walk(out, std::move(filter));
  VEDIDED_RETURN_IF_ERROR(walk.walk(std::move(root.reading), 0));
  add_state_entries(root.folder, library_root, out);

  out.order.resize(out.files.size());
  for (std::uint32_t i = 0; i < out.order.size(); ++i) out.order[i] = i;
  std::sort(out.order.begin(), out.order.end(), [&out](std::uint32_t a, std::uint32_t b) {
    const int by_rel = out.rel(out.files[a]).compare(out.rel(out.files[b]));
    return by_rel != 0 ? by_rel < 0 : a < b;
  });
  return out;
}

// The JSON array of the listing's files, written as WifiLibraryFile writes each record.
void append_json(const Listing& listing, std::string& out) {
  // Room for the whole text unless names need escaping, so that it is never copied to grow.
  constexpr std::size_t kRecord = 180;  // keys, quotes, nulls, two numbers at their longest
  std::size_t estimate = 2;
  for (const Listed& file : listing.files) {
    const WalkedFolder& folder = listing.folders[file.folder];
    estimate += kRecord + file.rel_size +
                (file.own_abs != 0 ? listing.own_abs[file.own_abs - 1].size()
                                   : folder.base.size() + file.rel_size - folder.rel.size());
  }
  out.reserve(out.size() + estimate);
  out += '[';
  std::string scratch;
  char digits[24];
  for (std::size_t i = 0; i < listing.order.size(); ++i) {
    const Listed& file = listing.files[listing.order[i]];
    if (i != 0) out += ',';
    out += "{\"relPath\":";
    json::append_quoted(out, listing.rel(file));
    out += ",\"absPath\":";
    json::append_quoted(out, listing.abs(file, scratch));
    out += ",\"size\":";
    out.append(digits, std::to_chars(digits, digits + sizeof digits, file.size).ptr);
    out += ",\"lastModified\":";
    out.append(digits, std::to_chars(digits, digits + sizeof digits, file.last_modified).ptr);
    out += ",\"kind\":";
    json::append_quoted(out, file.kind);
    out += ",\"title\":null,\"artist\":null,\"album\":null,\"duration\":null,\"format\":null}";
  }
  out += ']';
}

using NameSizes = std::unordered_map<std::string, std::uint64_t>;

// The existing-file check's walk of the folder `fd` (taken over): every file's lower-cased name
// -> size; `_data` and `_from_mobile` folders, unreadable folders and entries are passed over.
void collect_file_sizes(UniqueFd fd, NameSizes& sizes, FolderPath& on_way) {
  FolderReader dir(std::move(fd));
  struct stat self;
  if (!dir.is_open() || ::fstat(dir.fd(), &self) != 0 || !on_way.enter(self)) return;
  bool failed = false;
  while (const dirent* entry = dir.next(failed)) {
    const std::string_view name(entry->d_name);
    struct stat st;
    const EntryType type = entry_type(dir.fd(), entry, st);
    if (type.folder) {
      if (name == kDataFolder || name == kFromMobileFolder) continue;
      UniqueFd child(::openat(dir.fd(), entry->d_name, kFolderFlags));
      if (child.get() >= 0) collect_file_sizes(std::move(child), sizes, on_way);
      continue;
    }
    if (!type.have_stat && ::fstatat(dir.fd(), entry->d_name, &st, 0) != 0) continue;
    sizes.insert_or_assign(text::to_lower(text::lossy_utf8(name)),
                           static_cast<std::uint64_t>(st.st_size));
  }
  on_way.leave();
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

Result<std::string> library_files_json(const std::string& library_root,
                                       const std::optional<std::string>& filter_dir) {
  Result<ListedRoot> root = open_page_root(library_root);
  if (!root) return std::move(root).take_error();
  const std::string canonical = root->folder.root().native();
  Result<Listing> listing = make_listing(std::move(*root), canonical, library_root, filter_dir);
  if (!listing) return std::move(listing).take_error();
  std::string out;
  append_json(*listing, out);
  return out;
}

std::string root_display_name(const std::string& library_root) {
  std::string_view path = library_root;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "..") return "Library";
  return text::lossy_utf8(last);
}

std::string manifest_head(const std::filesystem::path& root, const WifiDeviceInfo& device,
                          std::uint64_t generated_at) {
  std::string out = "{\"device\":" + device.serialize() + ",\"rootName\":";
  json::append_quoted(out, root_display_name(root.native()));
  out += ",\"generatedAt\":" + std::to_string(generated_at) + ",\"files\":";
  return out;
}

Result<std::string> manifest_listing(const std::filesystem::path& root) {
  Result<ListedRoot> opened = open_root(root);
  if (!opened) return std::move(opened).take_error();
  Result<Listing> listing =
      make_listing(std::move(*opened), root.native(), root.native(), std::nullopt);
  if (!listing) return std::move(listing).take_error();
  std::string out;
  append_json(*listing, out);
  out += '}';
  return out;
}

std::vector<WifiExistingFile> check_existing_files(const std::string& library_root,
                                                   const std::vector<std::string>& rel_paths) {
  NameSizes sizes;
  if (Result<ListedRoot> root = open_page_root(library_root)) {
    UniqueFd from_mobile(::openat(root->reading.get(), kFromMobileFolder.data(), kFolderFlags));
    FolderPath on_way;
    collect_file_sizes(std::move(root->reading), sizes, on_way);
    // Walked after the rest, so that its files win over namesakes elsewhere.
    if (from_mobile.get() >= 0) {
      FolderPath fresh;
      collect_file_sizes(std::move(from_mobile), sizes, fresh);
    }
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
