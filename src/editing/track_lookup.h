// Finds a track's record in a list by its relPath or its absPath without a linear search: the
// first record in list order whose relPath equals one text or whose absPath equals the other.
// Follows records that are replaced in place. Built over one list and used with it; one thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/track.h"

namespace vedided::editing {

class TrackLookup {
 public:
  explicit TrackLookup(const std::vector<library::TrackV2>& tracks);

  // The position of the first record matching either text; nothing without one.
  std::optional<std::size_t> first_match(const std::string& rel_path,
                                         const std::string& abs_path) const;

  // The record at `position` changes from `before` to `after` (the caller replaces it in the list).
  void replace(std::size_t position, const library::TrackV2& before, const library::TrackV2& after);

 private:
  using Positions = std::vector<std::size_t>;  // ascending
  using Index = std::unordered_map<std::string, Positions>;

  static void add(Index& index, const std::string& key, std::size_t position);
  static void remove(Index& index, const std::string& key, std::size_t position);
  static std::optional<std::size_t> first(const Index& index, const std::string& key);

  Index by_rel_path_;
  Index by_abs_path_;
};

}  // namespace vedided::editing
