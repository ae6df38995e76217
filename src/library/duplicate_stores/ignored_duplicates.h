// The ignored duplicate groups of a library: ignored_duplicates.json in the `_data` folder of the
// library root, one compact IgnoredDuplicatesList, reached beneath the library folder that the
// command opened once (data_file.h: a link that stays inside the library is followed, one out of
// it refused). Readers never fail (a missing, unreadable or refused file is an empty list of
// version 1); the writer replaces the file atomically and first moves an existing file that does
// not read aside, so that its content is never lost. No lock: the commands that write it run one
// at a time on the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/json.h"
#include "common/result.h"
#include "library/data_paths.h"
#include "library/duplicate_stores/duplicate_reason.h"
#include "library/library_folder.h"

namespace vedided::library {

struct IgnoredDuplicate {
  std::string group_id;
  DuplicateReason reason;
  std::vector<std::string> file_paths;
  std::uint64_t ignored_at = 0;  // milliseconds since the Unix epoch

  bool operator==(const IgnoredDuplicate&) const = default;
  static const json::Record& json_record();
};

struct IgnoredDuplicatesList {
  std::int32_t version = 1;
  std::vector<IgnoredDuplicate> items;

  bool operator==(const IgnoredDuplicatesList&) const = default;
  static const json::Record& json_record();

  // Compact JSON: {"version":..,"items":[{"groupId","reason","filePaths","ignoredAt"},..]}.
  std::string serialize() const;
};

// The list in the file; {version 1, no items} when the file is missing, unreadable, not UTF-8,
// leads outside the library or does not parse (one bad item hides all the others).
IgnoredDuplicatesList read_ignored_duplicates(const LibraryFolder& folder);

// The list to change: nothing when the file's text cannot be read (missing, unreadable, not
// UTF-8, outside the library); {version 1, no items} when the text does not parse as a list.
std::optional<IgnoredDuplicatesList> read_ignored_duplicates_if_present(
    const LibraryFolder& folder);

// Writes the whole list compactly over the file (temporary file renamed over it). An existing
// file that does not read as a list is first renamed to "ignored_duplicates.json.unreadable-{ms}"
// beside it. The `_data` folder must exist. Errors: the cause's text, no prefix
// (kDataOutsideLibrary for a link out of the library).
Status write_ignored_duplicates(const LibraryFolder& folder, const IgnoredDuplicatesList& list);

}  // namespace vedided::library
