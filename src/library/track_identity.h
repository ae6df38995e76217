// How a file of a library becomes a track's identity: its root-relative path (`relPath`) and the
// track id derived from it. The scan and every command that records a track use these two, so
// that records written by either agree for the same file. Pure functions; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vedided::library {

// The rest of `path` after `root` (leading components compared exactly, empty ones skipped)
// joined with '/', with no leading '/'; the whole path when it does not lie under the root.
// Ill-formed UTF-8 becomes U+FFFD. Never fails.
std::string path_relative_to_root(const std::filesystem::path& root,
                                  const std::filesystem::path& path);

// The library root twice: `canonical`, what a command checks paths against, and `spelled`, the
// text the page gave for it (the folder the scan walked from). A record's relPath comes from the
// first and its absPath from the second, so that every command writes the absPath the scan wrote
// for the same file and one library.json holds one spelling of its root.
struct LibraryRoot {
  std::filesystem::path canonical;
  std::filesystem::path spelled;
};

// The relPath and absPath of `file`, a canonical path at or below `root.canonical`: the relPath
// as path_relative_to_root gives it, the absPath the spelled root joined with the same rest. A
// file outside the root keeps its own text as both, as path_relative_to_root does. Never fails.
struct RecordPath {
  std::string rel_path;
  std::string abs_path;
};
RecordPath record_path(const LibraryRoot& root, const std::filesystem::path& file);

// The track id of a record: 32 lowercase hex digits of the MD5 of the relPath's bytes.
std::string track_id_from_rel_path(std::string_view rel_path);

}  // namespace vedided::library
