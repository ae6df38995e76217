/*
 * Merges two tracks' tag lists in a separate copy, stores it under the kept key, and only then
 * drops the deleted key's entry.
 */
#include "editing/tag_merge.h"

#include <unordered_set>
#include <vector>

namespace vedided::editing {

void merge_tag_assignments(library::LibraryStateV2& state, const std::string& deleted_key,
                           const std::string& kept_key) {
  auto& assignments = state.audio_assignments;
  std::vector<std::string> merged;
  if (auto kept = assignments.find(kept_key); kept != assignments.end()) merged = kept->second;
  if (auto deleted = assignments.find(deleted_key); deleted != assignments.end()) {
    std::unordered_set<std::string> held(merged.begin(), merged.end());
    for (const std::string& id : deleted->second) {
      // insert reports false for an id already held, so [a, b] kept and [b, c, c] deleted give [a,
      // b, c].
      if (held.insert(id).second) merged.push_back(id);
    }
  }
  if (!merged.empty()) assignments[kept_key] = std::move(merged);
  if (deleted_key != kept_key) assignments.erase(deleted_key);
}

}  // namespace vedided::editing
