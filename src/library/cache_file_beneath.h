// `_data/library.json` of one library (or another file of its `_data`, the tag state) reached by
// descriptor: the library folder is opened once,
// with no link followed on its way (fs::open_root_folder), and every later read, write, rename and
// look at the file resolves `_data/library.json` beneath that descriptor, so a root or `_data`
// swapped for a link to another folder after the command checked its paths can neither feed the
// command another library's records nor receive its write. Links that stay inside the library
// work. Not thread-safe (one cycle's object); every call goes through `env`; failures are the
// system's text (or "path leads outside the root folder").
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/fs.h"
#include "common/fs_env.h"
#include "common/result.h"
#include "common/unique_fd.h"
#include "library/library_folder.h"

namespace vedided::library {

// What identifies one state of the file: a rewrite gives it another inode or time.
struct CacheFileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtime_sec = 0;
  long mtime_nsec = 0;
  bool operator==(const CacheFileStamp&) const = default;
};

class CacheFileBeneath {
 public:
  // Opens `library_root` (canonical: the library root as the application holds it) at once; a
  // failure of that open is kept and answered by every call below.
  explicit CacheFileBeneath(std::filesystem::path library_root, fs::FsEnv& env = fs::system_env());
  // Works beneath the library folder that the command opened at its start (its descriptor
  // duplicated), on `_data/library.json` or another file `name` of `_data` (the tag state); a
  // failure of that open is answered by every call below.
  explicit CacheFileBeneath(const LibraryFolder& folder, fs::FsEnv& env = fs::system_env());
  CacheFileBeneath(const LibraryFolder& folder, std::string_view name,
                   fs::FsEnv& env = fs::system_env());
  // The same for the library folder that the caller opened once for its whole command, as
  // fs::open_root_folder does (`root_fd`, duplicated here): the file is reached beneath it.
  CacheFileBeneath(std::filesystem::path library_root, int root_fd,
                   fs::FsEnv& env = fs::system_env());

  // The file's bytes; nothing when no file stands there (nor the library folder, nor `_data`).
  Result<std::optional<fs::FileBuffer>> read() const;

  // The state of the file now (exists false when it cannot be looked at).
  CacheFileStamp stamp() const;

  // Replaces the file atomically with what `fill` writes into the temporary (its owner, mode,
  // extended attributes and inode flags kept; a link inside the library has its target
  // rewritten, any other link is replaced by the file). `_data` must exist.
  using Fill = std::function<void(fs::TempFile& file)>;
  Status replace(const Fill& fill);

  // Makes `_data` when it is missing (beneath the library folder, by descriptor).
  Status make_data_folder();

  // Renames the file to `name` in `_data`, never over another entry; a link is moved itself.
  // Nothing happens (false) when no file stands there or a folder does.
  Result<bool> rename_aside(const std::string& name);

 private:
  // `_data` as a place; `missing` tells that it (or the library folder) is not there.
  Result<UniqueFd> data_folder(bool* missing = nullptr) const;

  fs::FsEnv& env_;
  std::filesystem::path root_;
  std::string name_;      // the file's name in `_data`
  std::string relative_;  // `_data/{name}`
  UniqueFd root_fd_;
  int root_err_ = 0;
  std::string root_error_;
};

}  // namespace vedided::library
