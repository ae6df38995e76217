// The one read-modify-write of a library's `_data/library.json`. A LibraryCacheCycle holds the
// library's lock (library_lock.h) for its whole life, so everything done through it (read, change,
// write) is one uninterrupted cycle; every writer of the file goes through one.
// update_library_cache is the whole cycle for callers that change the cache value; the scan uses a
// cycle directly to write its own streamed text. A cycle works beneath the library folder that the
// command opened once at its start (library_folder.h), through its environment, and reaches the
// file as data_file.h does: a root or `_data` swapped for a link meanwhile is neither read nor
// written. Blocking; any thread; never take a cycle while holding the library's lock (the lock is
// not recursive).
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "library/cache_store.h"
#include "library/data_file.h"
#include "library/library_cache.h"
#include "library/library_folder.h"

namespace vedided::library {

class LibraryCacheCycle {
 public:
  // Blocks until the library's lock is free and keeps it until destruction.
  explicit LibraryCacheCycle(const LibraryFolder& folder);
  LibraryCacheCycle(const LibraryCacheCycle&) = delete;
  LibraryCacheCycle& operator=(const LibraryCacheCycle&) = delete;

  // The file's path from the folder's text, for messages.
  std::filesystem::path path() const { return file_.path(); }

  // The current form of the file: nothing when it is absent; the bare cause when it cannot be
  // read, is not UTF-8 or does not parse as the current form (a legacy file included), with its
  // kind in `fault` when given.
  Result<std::optional<LibraryCacheV2>> read(CacheReadFault* fault = nullptr) const;

  // Replaces the file atomically with the compact text of `cache` (streamed; no folder is
  // created). Error: "write failed: {}".
  Status write(const LibraryCacheV2& cache);
  // Replaces the file atomically with `bytes`, a text the caller made. Error: the bare cause.
  Status write_bytes(std::string_view bytes);

  // Renames the file to "library.json.unreadable-{ms}" beside it (DataFile::set_aside) and returns
  // the new path; nothing when there is no entry or it is a folder. Error: the bare cause.
  Result<std::optional<std::filesystem::path>> set_aside();

  // The raw bytes of the file; nothing when it is absent. Error: the bare cause.
  Result<std::optional<fs::FileBuffer>> read_bytes() const { return file_.read(); }
  // The file's state now, to tell whether it was replaced since an earlier look.
  DataFileStamp stamp() const { return file_.stamp(); }
  // Makes the `_data` folder when it is missing. Error: the bare cause.
  Status make_data_folder() { return file_.make_data_folder(); }

 private:
  std::unique_lock<std::mutex> lock_;
  DataFile file_;
};

// Whether update_library_cache rebuilds the acoustic-id index before it writes.
enum class IndexUpdate { kKeep, kRebuild };

// Changes the cache in place. `existed` tells whether the file was there (absent: the cache is an
// empty one of the current version). Returns true to write the result, false to leave the file
// as it is, or an error that ends the cycle with nothing written.
using CacheChange = std::function<Result<bool>(LibraryCacheV2& cache, bool existed)>;

// One cycle under the library's lock: reads the current form, applies `change`, rebuilds the index
// when asked and writes the cache atomically (the `_data` folder must exist). A file that does not
// read in the current form is never replaced. Returns whether the file was written. Errors:
// "parse cache failed: {}" (the file does not read), the change's own error, "write failed: {}".
Result<bool> update_library_cache(const LibraryFolder& folder, const CacheChange& change,
                                  IndexUpdate index = IndexUpdate::kKeep);

}  // namespace vedided::library
