// The records of batch_rename_tracks: one RenameItem per track the page asks to rename, one
// RenameResult per item in the reply. Plain value types with their JSON forms.
#pragma once

#include <optional>
#include <string>

#include "common/json/json.h"
#include "library/track.h"

namespace vedided::editing {

// Read from {"absPath": text, "targetName": text} (unknown keys skipped) or from an array of
// exactly these two texts; anything else rejects the call, and so does an `absPath` holding a NUL.
// `targetName` is a name, not a path: the rename vets it and fails that item alone.
struct RenameItem {
  std::string abs_path;     // as the page knows the track
  std::string target_name;  // the new file name without extension
  static const json::Record& json_record();
};

// Written with all eight keys in this order; `error` and `track` are null when absent.
struct RenameResult {
  std::string abs_path;  // the item's text exactly as sent
  std::string old_name;
  std::string new_name;
  std::string expected_name;
  bool success = false;
  bool has_conflict = false;
  std::optional<std::string> error;
  std::optional<library::TrackV2> track;
  static const json::Record& json_record();
};

}  // namespace vedided::editing
