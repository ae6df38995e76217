/*
 * Indexes acoustic ids by content hash.
 */
#include "scan/working_map.h"

namespace vedided::scan {

LenderIndex build_lender_index(const TrackMap& tracks) {
  LenderIndex index;
  for (const auto& [key, t] : tracks) {
    if (t.acoust_id.empty()) continue;
    // try_emplace keeps the first entry, so among equal hashes the smallest relPath lends.
    index.try_emplace(t.file_hash, LentFields{t.acoust_id, t.fingerprint, t.duration, t.bitrate,
                                              t.system_modified_at});
  }
  return index;
}

}  // namespace vedided::scan
