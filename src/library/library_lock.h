// The one process-wide lock per library for read-modify-write of its `_data/library.json`. The
// track edits, the duplicate check and save_library_cache hold library_lock(root) from before the
// load until after the write, so two such cycles never interleave and none loses the other's
// changes. The scan is the exception: it builds its list from the files and the cache it read at
// its start and takes the lock only for each write (checkpoints and the final one), each of which
// replaces the whole cache with that list; an edit that lands in library.json while a scan runs
// is therefore lost at the scan's final write. The page starts no edit during a scan.
//
// The cycle itself is library::update_library_cache or a LibraryCacheCycle (cache_update.h),
// which take this lock; code outside them rarely needs it.
//
// Plain readers need no lock: every rewrite replaces the file atomically. The lock is not
// recursive: never take it twice on one thread. Any thread.
#pragma once

#include <filesystem>
#include <mutex>

namespace vedided::library {

// The mutex of the library at `library_root`. Spellings of one folder share it: the key is the
// canonical form of the path's existing part (".." and links resolved), so the page's text and
// the canonical root of AppState meet on the same mutex. Never fails; the mutex lives as long as
// the process.
std::mutex& library_mutex(const std::filesystem::path& library_root);

// Takes the library's mutex, blocking until it is free.
std::unique_lock<std::mutex> library_lock(const std::filesystem::path& library_root);

// The process-wide mutex of one stored file that is read, changed and written back on its own,
// apart from library.json (the fingerprint cache): two such cycles on one file never interleave.
// Keyed like library_mutex, on the file's path; distinct from every library's mutex, so a caller
// may hold both (the library's first). Never fails; the mutex lives as long as the process.
std::mutex& store_file_mutex(const std::filesystem::path& file);

}  // namespace vedided::library
