// Ranking of metadata candidates against the song being edited: repeats removed (first of each
// lower-cased title-artist-album key kept), then a stable sort by descending match score. Pure.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "online_metadata/records.h"

namespace vedided::online_metadata {

// What the candidates are ranked against, exactly as the command received it.
struct MetadataQuery {
  std::string title;
  std::optional<std::string> artist;
  std::optional<double> duration;
};

void dedup_metadata_candidates(std::vector<OnlineMetadataResult>& list);
// Title 100 / 50, artist 50 / 25 (only with an artist), duration within 3 s 30 / within 10 s 15,
// a cover link 10, the source "iTunes" 5.
double metadata_match_score(const OnlineMetadataResult& candidate, const MetadataQuery& query);
// Only a strictly greater score moves a candidate ahead.
void sort_metadata_candidates(std::vector<OnlineMetadataResult>& list, const MetadataQuery& query);
void rank_metadata_candidates(std::vector<OnlineMetadataResult>& list, const MetadataQuery& query);

}  // namespace vedided::online_metadata
