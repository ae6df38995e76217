/*
 * Keeps two hash indexes, from relPath and from absPath to the ascending positions of the records
 * holding that text, so the earliest match is the front of a position list. The constructor fills
 * them in list order. Each later change to a record's paths must go through replace, or lookups
 * keep answering from the old text.
 */
#include "editing/track_lookup.h"

#include <algorithm>

namespace vedided::editing {

TrackLookup::TrackLookup(const std::vector<library::TrackV2>& tracks) {
  by_rel_path_.reserve(tracks.size());
  by_abs_path_.reserve(tracks.size());
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    by_rel_path_[tracks[i].rel_path].push_back(i);
    by_abs_path_[tracks[i].abs_path].push_back(i);
  }
}

std::optional<std::size_t> TrackLookup::first_match(const std::string& rel_path,
                                                    const std::string& abs_path) const {
  std::optional<std::size_t> by_rel = first(by_rel_path_, rel_path);
  std::optional<std::size_t> by_abs = first(by_abs_path_, abs_path);
  // The smaller position is the one a linear scan testing both fields would meet first: relPath
  // found at 5 and absPath at 2 give 2.
  if (by_rel && by_abs) return std::min(*by_rel, *by_abs);
  return by_rel ? by_rel : by_abs;
}

void TrackLookup::replace(std::size_t position, const library::TrackV2& before,
                          const library::TrackV2& after) {
  if (before.rel_path != after.rel_path) {
    remove(by_rel_path_, before.rel_path, position);
    add(by_rel_path_, after.rel_path, position);
  }
  if (before.abs_path != after.abs_path) {
    remove(by_abs_path_, before.abs_path, position);
    add(by_abs_path_, after.abs_path, position);
  }
}

void TrackLookup::add(Index& index, const std::string& key, std::size_t position) {
  Positions& positions = index[key];
  // Inserting at lower_bound keeps the ascending order that first and remove rely on: 3 put into
  // {1, 7} gives {1, 3, 7}.
  positions.insert(std::lower_bound(positions.begin(), positions.end(), position), position);
}

void TrackLookup::remove(Index& index, const std::string& key, std::size_t position) {
  auto it = index.find(key);
  if (it == index.end()) return;
  Positions& positions = it->second;
  auto at = std::lower_bound(positions.begin(), positions.end(), position);
  if (at != positions.end() && *at == position) positions.erase(at);
  // Comes last because positions refers into this entry; dropping emptied lists keeps old paths
  // from piling up in the map.
  if (positions.empty()) index.erase(it);
}

std::optional<std::size_t> TrackLookup::first(const Index& index, const std::string& key) {
  auto it = index.find(key);
  if (it == index.end() || it->second.empty()) return std::nullopt;
  return it->second.front();
}

}  // namespace vedided::editing
