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

// The track id of a record: 32 lowercase hex digits of the MD5 of the relPath's bytes.
std::string track_id_from_rel_path(std::string_view rel_path);

}  // namespace vedided::library
