// One file of a library's `_data` folder (library.json, the tag state and its legacy file,
// fingerprints.json, ignored_duplicates.json), reached beneath the library folder that the command
// opened once (library_folder.h): every read, write, rename and look resolves `_data/{name}`
// beneath the folder's descriptor, so a root or `_data` swapped for a link after the command
// started can neither feed it another library's file nor receive its write. One rule for links, at
// `_data` and at the file alike: one that stays inside the library is followed (a write rewrites
// its target), one that leads out of it is refused with kDataOutsideLibrary. Not thread-safe (one
// command's object); every call goes through the folder's environment; failures are the system's
// text (with its errno) or that refusal.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/fs.h"
#include "common/json/write_file.h"
#include "common/result.h"
#include "common/unique_fd.h"
#include "library/library_folder.h"

namespace vedided::library {

// The refusal of a `_data`, or a file in it, that leads outside the library; its errno is EXDEV.
inline constexpr const char* kDataOutsideLibrary = "the data folder leads outside the library";
// The cause of a stored text that is not UTF-8.
inline constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";

// What identifies one state of a file: a rewrite gives it another inode or time.
struct DataFileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtime_sec = 0;
  long mtime_nsec = 0;
  bool operator==(const DataFileStamp&) const = default;
};

// `_data` of the library as an O_PATH descriptor; nothing when it (or the library folder) is not
// there. Errors: kDataOutsideLibrary, the library folder's or the system's text.
Result<std::optional<UniqueFd>> open_data_folder(const LibraryFolder& folder);

class DataFile {
 public:
  // The file `name` of `_data` beneath `folder`; a failure of the folder's open is answered by
  // every call below.
  DataFile(LibraryFolder folder, std::string_view name);

  const LibraryFolder& folder() const { return folder_; }
  // The file's path from the folder's text, for messages.
  std::filesystem::path path() const;

  // The file's bytes, read once into memory; nothing when no file stands there (nor `_data`, nor
  // the library folder). A file above its store's bound (store_size_limit) is refused with "File
  // too large" before it is read, and left as it is.
  Result<std::optional<fs::FileBuffer>> read() const;
  // The same bytes, which must be UTF-8 text (kNotUtf8 otherwise).
  Result<std::optional<fs::FileBuffer>> read_text() const;

  // The file's metadata (a link inside the library followed); nothing when no file stands there.
  Result<std::optional<struct stat>> status() const;
  // The state of the file now (exists false when it cannot be looked at).
  DataFileStamp stamp() const;

  // Replaces the file atomically with what `fill` writes into the temporary (its owner, mode,
  // extended attributes and inode flags kept). A link at the name that leads inside the library
  // has its target rewritten in its own folder; one that leads nowhere is replaced by the file.
  // `_data` must exist.
  using Fill = std::function<void(fs::TempFile& file)>;
  Status replace(const Fill& fill);
  // The same with the JSON text of `value`, streamed into the temporary as it is made: a large
  // store is never held in memory as text too.
  template <class T>
  Status replace_with_json(const T& value, json::Layout layout) {
    return replace([&](fs::TempFile& file) {
      json::TempFileSink sink(file);
      json::write_to(sink, value, layout);
    });
  }

  // Makes `_data` when it is missing.
  Status make_data_folder();

  // Moves a file that does not read out of the way, so that it is kept rather than replaced:
  // renames it in `_data` to "{name}.unreadable-{ms}" (or that with "-1" ... "-9" while taken),
  // never over another entry; a link is moved itself. Returns the new name; nothing when no file
  // stands there or a folder does.
  Result<std::optional<std::string>> set_aside();

 private:
  // The file opened beneath the folder with `flags`; nothing when no file stands there.
  Result<std::optional<UniqueFd>> open(int flags) const;

  LibraryFolder folder_;
  std::string name_;       // the file's name in `_data`
  std::string relative_;   // `_data/{name}`
  std::size_t max_bytes_;  // the store's bound
};

}  // namespace vedided::library
