/*
 * Holds the field tables through which the JSON core reads and writes the two tag-state documents.
 * Each table is built on first use and then shared, and its entry order is the key order of the
 * file text.
 */
#include "library/tag_state/library_state.h"

namespace vedided::library {

using json::field;
using json::kDefaulted;

// Stories, list fields and rules may be missing from a document and are then empty, while a
// document without version, tagGroups or audioAssignments is refused.
const json::Record& LibraryStateV2::json_record() {
  static const json::Record r(
      "LibraryStateV2",
      {
          field<&LibraryStateV2::version>("version"),
          field<&LibraryStateV2::tag_groups>("tagGroups"),
          field<&LibraryStateV2::audio_assignments>("audioAssignments"),
          field<&LibraryStateV2::track_stories>("trackStories", kDefaulted),
          field<&LibraryStateV2::track_list_fields>("trackListFields", kDefaulted),
          field<&LibraryStateV2::auto_tag_rules>("autoTagRules", kDefaulted),
      });
  return r;
}

const json::Record& LegacyLibraryStateV1::json_record() {
  static const json::Record r("LegacyLibraryStateV1",
                              {
                                  field<&LegacyLibraryStateV1::version>("version"),
                                  field<&LegacyLibraryStateV1::tag_groups>("tagGroups"),
                                  field<&LegacyLibraryStateV1::assignments>("assignments"),
                              });
  return r;
}

}  // namespace vedided::library
