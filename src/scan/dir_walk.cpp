/*
 * Walks the library tree into lists of audio files, refused folders and names that are not UTF-8,
 * and tests whether a folder can be read and written. walk_library starts a Walker at the root,
 * which asks the DirLister for one folder at a time and calls itself for subfolders. While walking
 * it also sets aside the writers' temporaries and sweeps them once the folder's entries are done.
 * The write check works apart from the walk, by creating and removing a probe file.
 */
#include "scan/dir_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <unordered_set>

#include "common/temp_names.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "library/data_paths.h"
#include "scan/scan_paths.h"

namespace vedided::scan {
namespace {

// The mode must come from a call that does not follow links, otherwise kSymlink could not occur.
EntryKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  if (S_ISLNK(mode)) return EntryKind::kSymlink;
  return EntryKind::kOther;
}

class SystemDirLister final : public DirLister {
 public:
  // Entries are appended to `out`, which is not cleared first, so callers pass an empty vector.
  int list(const std::filesystem::path& dir, std::vector<DirEntry>& out) override {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return errno;
    const int dfd = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
      const char* name = e->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      EntryKind kind = EntryKind::kOther;
      switch (e->d_type) {
        case DT_REG:
          kind = EntryKind::kFile;
          break;
        case DT_DIR:
          kind = EntryKind::kDirectory;
          break;
        case DT_LNK:
          kind = EntryKind::kSymlink;
          break;
        case DT_UNKNOWN: {
          // Some file systems do not report the type in the directory entry. If the query fails
          // too, the kind stays kOther, which the walk ignores.
          struct stat st;
          if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) kind = kind_of_mode(st.st_mode);
          break;
        }
        default:
          break;
      }
      out.push_back({name, kind});
    }
    ::closedir(d);
    return 0;
  }
};

class Walker {
 public:
  Walker(DirLister& lister, WalkResult& out) : lister_(lister), out_(out) {}

  // `rel` is the path below the root and is empty for the root itself, so a file there gets
  // "a.flac" and one in "Pop" gets "Pop/a.flac", without a leading slash.
  void walk(const std::filesystem::path& dir, const std::string& rel, bool in_data_dir) {
    std::vector<DirEntry> entries;
    if (int err = lister_.list(dir, entries); err != 0) {
      if (err == EACCES || err == EPERM) {
        std::string text = text::lossy_utf8(dir.string());
        // Folders are told apart by their lossy text, and just the first insertion of a text adds
        // it to the result.
        if (denied_seen_.insert(text).second) out_.denied_folders.push_back(std::move(text));
      }
      return;
    }
    std::vector<std::string> temporaries;
    for (DirEntry& entry : entries) {
      // The writers' temporaries are never tracks; those whose writer is gone are removed.
      if (fs::temp_name_writer(entry.name)) {
        // Just regular files are offered for removal; a folder or link with such a name is skipped
        // and not entered.
        if (entry.kind == EntryKind::kFile) temporaries.push_back(std::move(entry.name));
        continue;
      }
      std::filesystem::path abs = dir / entry.name;
      std::string child_rel = rel.empty() ? entry.name : rel + "/" + entry.name;
      if (entry.kind == EntryKind::kDirectory) {
        // The flag is set for `_data` directly below the root and handed down to its subfolders;
        // "Pop/_data" is an ordinary folder. The data folder is still walked, so its temporaries
        // get swept, but its audio files are not kept.
        walk(abs, child_rel, in_data_dir || (rel.empty() && entry.name == library::kDataDirName));
      } else if (entry.kind == EntryKind::kFile && !in_data_dir && is_audio_file(abs)) {
        if (!text::is_valid_utf8(child_rel)) {
          out_.invalid_names.push_back(text::lossy_utf8(abs.string()));
        } else {
          out_.files.push_back({std::move(abs), std::move(child_rel)});
        }
      }
    }
    if (!temporaries.empty()) sweep(dir, temporaries);
  }

 private:
  static void sweep(const std::filesystem::path& dir, const std::vector<std::string>& names) {
    // Removal goes through this descriptor, so the names are resolved in the opened folder even if
    // its path changes meanwhile. When the folder cannot be opened, the sweep is skipped and the
    // walk goes on.
    UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // The walk works on the system's file system, as its lister does.
    if (folder.get() >= 0) fs::sweep_temp_names(folder.get(), names, fs::system_env());
  }

  DirLister& lister_;
  WalkResult& out_;
  std::unordered_set<std::string> denied_seen_;
};

// The process id separates processes and the atomic counter separates calls from several threads.
// The clock ticks help when a process id is used again.
std::string unique_probe_name() {
  static std::atomic<unsigned> counter{0};
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return "._write_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
         std::to_string(ticks);
}

}  // namespace

DirLister& system_dir_lister() {
  static SystemDirLister lister;
  return lister;
}

WalkResult walk_library(const std::filesystem::path& root, DirLister& lister) {
  WalkResult out;
  Walker(lister, out).walk(root, "", false);
  return out;
}

Status check_dir_readable(const std::filesystem::path& dir, DirLister& lister) {
  std::vector<DirEntry> entries;
  if (int err = lister.list(dir, entries); err != 0) {
    return Error{"无法读取目录 '" + dir.string() + "': " + std::strerror(err) +
                 " (请检查文件夹访问权限)"};
  }
  return ok_status();
}

Error dir_not_writable(const std::filesystem::path& dir, const std::string& cause) {
  return Error{"无法写入目录 '" + dir.string() + "': " + cause + " (请检查文件夹写入权限)"};
}

Status check_dir_writable_at(int folder, const std::filesystem::path& shown) {
  // A name that already exists leads to a new one, at most eight times; the ninth collision is
  // reported as an error.
  for (int attempt = 0;; ++attempt) {
    const std::string probe = unique_probe_name();
    int fd =
        ::openat(folder, probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 8) continue;  // someone else's file: never touch it
      return dir_not_writable(shown, std::strerror(errno));
    }
    const char kBytes[] = "test";
    ssize_t n;
    do {
      n = ::write(fd, kBytes, 4);
    } while (n < 0 && errno == EINTR);
    // errno is saved at once because close and unlinkat may overwrite it. A short write, say 2 of
    // 4 bytes, sets no errno and is reported as EIO.
    const int write_err = n < 0 ? errno : (n != 4 ? EIO : 0);
    // Some file systems report a failed write only at close, so its result counts as well. The
    // probe is removed before either error is returned.
    const int close_err = ::close(fd) != 0 ? errno : 0;
    ::unlinkat(folder, probe.c_str(), 0);
    if (write_err != 0) return dir_not_writable(shown, std::strerror(write_err));
    if (close_err != 0) return dir_not_writable(shown, std::strerror(close_err));
    return ok_status();
  }
}

}  // namespace vedided::scan
