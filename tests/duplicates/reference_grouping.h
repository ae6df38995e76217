// The grouping written plainly: every opener compared with every later track, keys normalised
// anew for each comparison, a hash set of taken positions. Slow on purpose; the indexed grouping
// must give exactly its results. Shared by the tests and the benchmark.
#pragma once

#include <optional>
#include <unordered_set>
#include <vector>

#include "duplicates/grouping.h"
#include "duplicates/match_rules.h"

namespace vedided::duplicates::testing {

// Walks the tracks in order and lets each one not yet taken open a group. The opener tries file
// hash, acoustId, title with artist, then fingerprint, and stops at the first test that finds a
// later free track. Results depend on the track order, since partners are sought forwards only.
inline DuplicateCheckResult reference_grouping(const std::vector<TrackV2>& tracks,
                                               const IgnoredGroupIds& ignored) {
  DuplicateCheckResult out;
  std::unordered_set<std::size_t> processed;
  auto form = [&](const std::vector<std::size_t>& members, DuplicateReason reason,
                  std::optional<double> similarity) {
    DuplicateGroup g;
    for (std::size_t p : members) g.tracks.push_back(tracks[p]);
    std::vector<std::string_view> paths;
    // The views point into g.tracks, so that list must not change until the id has been computed.
    for (const TrackV2& t : g.tracks) paths.push_back(t.abs_path);
    g.group_id = duplicate_group_id(paths);
    // Members are taken before the ignored check, so tracks of an ignored group cannot turn up
    // again in another group.
    for (std::size_t p : members) processed.insert(p);
    if (ignored.contains(g.group_id)) return;
    const bool certain =
        reason == DuplicateReason::kFileHash || reason == DuplicateReason::kAcoustId;
    g.dup_type = certain ? DuplicateType::kCertain : DuplicateType::kPossible;
    g.reason = reason;
    g.similarity = similarity;
    // This index and the relation positions count within g.tracks, not within the whole library.
    g.best_quality_index = best_quality_index(g.tracks);
    g.file_relations = calculate_file_relations(g.tracks);
    (certain ? out.certain_groups : out.possible_groups).push_back(std::move(g));
  };

  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (processed.contains(i)) continue;
    const TrackV2& a = tracks[i];
    std::vector<std::size_t> members{i};
    for (std::size_t j = i + 1; j < tracks.size(); ++j) {
      if (!processed.contains(j) && !a.file_hash.empty() && tracks[j].file_hash == a.file_hash) {
        members.push_back(j);
      }
    }
    if (members.size() >= 2) {
      form(members, DuplicateReason::kFileHash, std::nullopt);
      continue;
    }
    if (!a.acoust_id.empty()) {
      // members still holds just the opener here, because a hash match would have moved on to the
      // next track.
      for (std::size_t j = i + 1; j < tracks.size(); ++j) {
        if (!processed.contains(j) && tracks[j].acoust_id == a.acoust_id) members.push_back(j);
      }
      if (members.size() >= 2) {
        form(members, DuplicateReason::kAcoustId, std::nullopt);
        continue;
      }
    }
    const std::string t = normalize_match_text(a.title);
    const std::string ar = normalize_match_text(a.artist);
    if (!t.empty() && !ar.empty()) {
      for (std::size_t j = i + 1; j < tracks.size(); ++j) {
        if (!processed.contains(j) && normalize_match_text(tracks[j].title) == t &&
            normalize_match_text(tracks[j].artist) == ar) {
          members.push_back(j);
        }
      }
      if (members.size() >= 2) {
        form(members, DuplicateReason::kMetadata, std::nullopt);
        continue;
      }
    }
    if (!a.acoust_id.empty() && a.fingerprint) {
      // The opener counts as 1.0 in the mean: one partner at 0.95 gives (1.0 + 0.95) / 2 = 0.975.
      // Partners are compared with the opener, not with one another.
      std::vector<double> values{1.0};
      for (std::size_t j = i + 1; j < tracks.size(); ++j) {
        const TrackV2& b = tracks[j];
        if (processed.contains(j) || b.acoust_id.empty() || !b.fingerprint) continue;
        if (a.fingerprint->empty() || b.fingerprint->empty()) continue;
        const double s = fingerprint_similarity(*a.fingerprint, *b.fingerprint);
        // The bound is strict, so a similarity of exactly 0.9 does not join.
        if (!(s > 0.9) || b.acoust_id == a.acoust_id) continue;
        members.push_back(j);
        values.push_back(s);
      }
      if (members.size() >= 2) {
        double sum = 0;
        for (double v : values) sum += v;
        form(members, DuplicateReason::kFingerprintSimilar,
             sum / static_cast<double>(members.size()));
      }
    }
  }
  return out;
}

}  // namespace vedided::duplicates::testing
