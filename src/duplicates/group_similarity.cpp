/*
 * Loads the library cache, finds the requested paths in it and relates copies of those tracks.
 * Data runs from the parsed cache through the path index to a list of copies with fresh codes,
 * which calculate_file_relations compares pair by pair. The index views the cached paths, so the
 * cache stays alive and unchanged until the lookups end.
 */
#include "duplicates/group_similarity.h"

#include <filesystem>
#include <unordered_set>
#include <utility>

#include "acoustid/acoust_id.h"
#include "duplicates/group_fingerprints.h"
#include "duplicates/library_input.h"
#include "duplicates/match_rules.h"

namespace vedided::duplicates {

Result<FileRelations> calculate_duplicate_group_similarity(
    shell::AppState& state, const std::vector<std::string>& file_paths,
    const scan::FingerprintFn& fingerprint) {
  if (file_paths.size() < 2) return FileRelations{};
  Result<library::LibraryFolder> folder = library_folder_of(state);
  if (!folder) return std::move(folder).take_error();
  Result<std::optional<library::LibraryCacheV2>> cache = read_duplicate_input(*folder);
  if (!cache) return std::move(cache).take_error();
  if (!cache->has_value()) return FileRelations{};
  const std::vector<TrackV2>& tracks = (*cache)->tracks;
  const PathIndex index = build_path_index(tracks);

  std::vector<TrackV2> found;
  std::unordered_set<std::string_view> seen;
  for (const std::string& path : file_paths) {
    if (!seen.insert(path).second) continue;
    auto at = index.find(path);
    if (at == index.end()) continue;
    TrackV2 copy = tracks[at->second];
    const std::filesystem::path file(copy.abs_path);
    Result<acoustid::AcoustIdResult> print =
        fingerprint ? fingerprint(file) : acoustid::compute_acoust_id(file);
    // A failed print leaves the copy with the codes and acoustic id the cache gave it. A stored id
    // is kept over the computed one; an empty id alone is filled.
    if (print) {
      copy.fingerprint = std::move(print->codes);
      if (copy.acoust_id.empty()) copy.acoust_id = std::move(print->id);
    }
    found.push_back(std::move(copy));
  }
  if (found.size() < 2) return FileRelations{};
  return calculate_file_relations(found);
}

}  // namespace vedided::duplicates
