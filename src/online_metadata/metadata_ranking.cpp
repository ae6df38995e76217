/*
 * Scores candidates against the query and orders them by that score once repeats are gone. Titles
 * and artists are compared in lower case, as are the albums in the repeat key. Repeats are removed
 * before sorting, so the survivor is the earliest in the incoming order and not the best scored.
 */
#include "online_metadata/metadata_ranking.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>

#include "common/text.h"

namespace vedided::online_metadata {
namespace {

bool either_contains(std::string_view a, std::string_view b) {
  // An empty text is contained in any other, so a candidate without an artist name still gets the
  // partial artist points.
  return a.find(b) != std::string_view::npos || b.find(a) != std::string_view::npos;
}

// Points for a text equal to (full) or containing / contained in (partial) the wanted one.
double text_points(const std::string& candidate, const std::string& wanted_lower, double full,
                   double partial) {
  std::string lower = text::to_lower(candidate);
  if (lower == wanted_lower) return full;
  return either_contains(lower, wanted_lower) ? partial : 0;
}

}  // namespace

void dedup_metadata_candidates(std::vector<OnlineMetadataResult>& list) {
  std::unordered_set<std::string> seen;
  // The set is captured by reference because remove_if may copy its predicate, and the copies must
  // share what was seen. An absent album and an empty one give the same key.
  auto repeated = [&seen](const OnlineMetadataResult& c) {
    std::string key = text::to_lower(c.title) + "-" + text::to_lower(c.artist) + "-" +
                      text::to_lower(c.album.value_or(""));
    return !seen.insert(std::move(key)).second;
  };
  list.erase(std::remove_if(list.begin(), list.end(), repeated), list.end());
}

double metadata_match_score(const OnlineMetadataResult& candidate, const MetadataQuery& query) {
  // Exact title 100, partial artist 25, 4 seconds off 15, a cover 10 and iTunes 5 add up to 155.
  double score = text_points(candidate.title, text::to_lower(query.title), 100, 50);
  if (query.artist) score += text_points(candidate.artist, text::to_lower(*query.artist), 50, 25);
  if (query.duration && candidate.duration) {
    double difference = std::fabs(*candidate.duration - *query.duration);
    if (difference <= 3) {
      score += 30;
    } else if (difference <= 10) {
      score += 15;
    }
  }
  if (candidate.cover_url) score += 10;
  if (candidate.source == "iTunes") score += 5;
  return score;
}

void sort_metadata_candidates(std::vector<OnlineMetadataResult>& list, const MetadataQuery& query) {
  std::stable_sort(list.begin(), list.end(),
                   [&query](const OnlineMetadataResult& a, const OnlineMetadataResult& b) {
                     // The comparison must stay strict, as stable_sort requires; equal scores then
                     // keep their incoming order.
                     return metadata_match_score(a, query) > metadata_match_score(b, query);
                   });
}

void rank_metadata_candidates(std::vector<OnlineMetadataResult>& list, const MetadataQuery& query) {
  dedup_metadata_candidates(list);
  sort_metadata_candidates(list, query);
}

}  // namespace vedided::online_metadata
