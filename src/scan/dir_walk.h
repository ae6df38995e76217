// The walk of the library folder tree and the root's access checks. The walk lists folders
// through a DirLister seam (the real file system by default), never follows symbolic links, takes
// each folder's entries in the order the lister gives them, descends depth-first, records folders
// it may not enter and goes on. Blocking file-system calls; one walk per thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace vedided::scan {

enum class EntryKind { kFile, kDirectory, kSymlink, kOther };

struct DirEntry {
  std::string name;
  EntryKind kind = EntryKind::kOther;
};

// Lists one folder. Implementations must allow calls from several threads at once.
class DirLister {
 public:
  virtual ~DirLister() = default;
  // Fills `out` with the folder's entries (without "." and "..") and returns 0, or returns the
  // errno of the failure to open the folder.
  virtual int list(const std::filesystem::path& dir, std::vector<DirEntry>& out) = 0;
};

// The real file system (opendir/readdir; lstat where the entry type is unknown).
DirLister& system_dir_lister();

struct WalkedFile {
  std::filesystem::path abs_path;  // the root joined with the entry names
  std::string rel_path;            // the names below the root joined with '/'
};

struct WalkResult {
  std::vector<WalkedFile> files;            // audio files outside `_data`, in walk order
  std::vector<std::string> denied_folders;  // folders refused for lack of rights, no repeats
  std::vector<std::string> invalid_names;   // audio files whose path below the root is not UTF-8
};

// Walks every folder below `root`. Kept: regular files with an audio extension outside the
// folder `_data` of the root. The writers' temporaries (common/temp_names.h) are never kept, and
// those whose writer is gone are removed from the folder they lie in. Folders that cannot be
// listed with EACCES or EPERM are recorded (lossy text, first encounter only); other listing
// errors are dropped.
WalkResult walk_library(const std::filesystem::path& root, DirLister& lister);

// Lists `dir` once. Error: "无法读取目录 '{dir}': {cause} (请检查文件夹访问权限)".
Status check_dir_readable(const std::filesystem::path& dir, DirLister& lister);

// Creates a file of a unique name exclusively in the folder open as `folder` (an O_PATH descriptor
// will do), writes "test" into it and removes it (a failed removal is ignored), so that no existing
// file is ever touched; the probe is made and removed by descriptor, never by a name looked up
// again. Error: "无法写入目录 '{shown}': {cause} (请检查文件夹写入权限)".
Status check_dir_writable_at(int folder, const std::filesystem::path& shown);
// The error of that check: "无法写入目录 '{dir}': {cause} (请检查文件夹写入权限)".
Error dir_not_writable(const std::filesystem::path& dir, const std::string& cause);

}  // namespace vedided::scan
