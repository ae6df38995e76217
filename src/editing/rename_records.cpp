/*
 * Binds the members of the two rename records to their JSON keys through member pointers, giving
 * the JSON layer one table per record.
 */
#include "editing/rename_records.h"

#include "common/json/path_field.h"

namespace vedided::editing {

const json::Record& RenameItem::json_record() {
  // Built on the first call and shared afterwards; the language makes this initialisation safe
  // across threads. Order matters here, because the array form of an item carries its texts by
  // position, path before name.
  static const json::Record r("RenameItem", {
                                                json::path_field<&RenameItem::abs_path>("absPath"),
                                                json::field<&RenameItem::target_name>("targetName"),
                                            });
  return r;
}

const json::Record& RenameResult::json_record() {
  // The order of this list is the key order of the reply, so a field inserted in the middle shifts
  // those after it.
  static const json::Record r("RenameResult",
                              {
                                  json::field<&RenameResult::abs_path>("absPath"),
                                  json::field<&RenameResult::old_name>("oldName"),
                                  json::field<&RenameResult::new_name>("newName"),
                                  json::field<&RenameResult::expected_name>("expectedName"),
                                  json::field<&RenameResult::success>("success"),
                                  json::field<&RenameResult::has_conflict>("hasConflict"),
                                  json::field<&RenameResult::error>("error", json::kOptional),
                                  json::field<&RenameResult::track>("track", json::kOptional),
                              });
  return r;
}

}  // namespace vedided::editing
