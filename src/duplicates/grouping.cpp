#include "duplicates/grouping.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "duplicates/fingerprint_pass.h"
#include "duplicates/match_rules.h"

namespace vedided::duplicates {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// For each pass, the tracks that share a key chained in ascending position: next[p] is the next
// position after p with p's key (kNone at the end, and for tracks without a key). Walking the
// chain from an opener visits exactly the later tracks that the pass would match.
struct PassChains {
  std::vector<std::uint32_t> next_hash;
  std::vector<std::uint32_t> next_acoust;
  std::vector<std::uint32_t> next_song;
  std::vector<std::uint32_t> acoust_key;  // numbers the acoustic ids; kNone for an empty one
};

template <class Key>
void chain(std::unordered_map<Key, std::uint32_t>& last, const Key& key, std::uint32_t p,
           std::vector<std::uint32_t>& next) {
  auto [it, fresh] = last.try_emplace(key, p);
  if (!fresh) {
    next[it->second] = p;
    it->second = p;
  }
}

// The song key of a track: its normalised title and artist, length-prefixed so that no two
// different pairs meet; empty when either is empty (the pass then does not run).
std::string song_key(const TrackV2& t) {
  std::string title = normalize_match_text(t.title);
  if (title.empty()) return {};
  std::string artist = normalize_match_text(t.artist);
  if (artist.empty()) return {};
  std::string key = std::to_string(title.size());
  key += ':';
  key += title;
  key += artist;
  return key;
}

PassChains build_chains(const std::vector<TrackV2>& tracks) {
  const std::size_t n = tracks.size();
  PassChains c;
  c.next_hash.assign(n, kNone);
  c.next_acoust.assign(n, kNone);
  c.next_song.assign(n, kNone);
  c.acoust_key.assign(n, kNone);
  std::unordered_map<std::string_view, std::uint32_t> hash_last;
  std::unordered_map<std::string_view, std::uint32_t> acoust_last;
  std::unordered_map<std::string_view, std::uint32_t> acoust_number;
  std::unordered_map<std::string, std::uint32_t> song_last;
  hash_last.reserve(n);
  acoust_last.reserve(n);
  acoust_number.reserve(n);
  song_last.reserve(n);
  for (std::uint32_t p = 0; p < n; ++p) {
    const TrackV2& t = tracks[p];
    if (!t.file_hash.empty()) chain<std::string_view>(hash_last, t.file_hash, p, c.next_hash);
    if (!t.acoust_id.empty()) {
      chain<std::string_view>(acoust_last, t.acoust_id, p, c.next_acoust);
      c.acoust_key[p] =
          acoust_number.try_emplace(t.acoust_id, static_cast<std::uint32_t>(acoust_number.size()))
              .first->second;
    }
    std::string key = song_key(t);
    if (!key.empty()) chain<std::string>(song_last, key, p, c.next_song);
  }
  return c;
}

// The opener followed by the untaken later tracks of its chain.
void collect_chain(std::uint32_t opener, const std::vector<std::uint32_t>& next,
                   const std::vector<std::uint8_t>& taken, std::vector<std::uint32_t>& members) {
  members.assign(1, opener);
  for (std::uint32_t j = next[opener]; j != kNone; j = next[j]) {
    if (taken[j] == 0) members.push_back(j);
  }
}

class GroupBuilder {
 public:
  GroupBuilder(const std::vector<TrackV2>& tracks, const IgnoredGroupIds& ignored,
               std::vector<std::uint8_t>& taken, DuplicateCheckResult& out)
      : tracks_(tracks), ignored_(ignored), taken_(taken), out_(out) {}

  void form(const std::vector<std::uint32_t>& members, DuplicateReason reason,
            std::optional<double> similarity) {
    for (std::uint32_t p : members) taken_[p] = 1;
    DuplicateGroup g;
    g.tracks.reserve(members.size());
    for (std::uint32_t p : members) g.tracks.push_back(tracks_[p]);
    g.group_id = duplicate_group_id(g.tracks);
    if (ignored_.contains(g.group_id)) return;
    const bool certain =
        reason == DuplicateReason::kFileHash || reason == DuplicateReason::kAcoustId;
    g.dup_type = certain ? DuplicateType::kCertain : DuplicateType::kPossible;
    g.reason = reason;
    g.similarity = similarity;
    g.best_quality_index = best_quality_index(g.tracks);
    g.file_relations = calculate_file_relations(g.tracks);
    (certain ? out_.certain_groups : out_.possible_groups).push_back(std::move(g));
  }

 private:
  const std::vector<TrackV2>& tracks_;
  const IgnoredGroupIds& ignored_;
  std::vector<std::uint8_t>& taken_;
  DuplicateCheckResult& out_;
};

}  // namespace

DuplicateCheckResult group_duplicate_tracks(const std::vector<TrackV2>& tracks,
                                            const IgnoredGroupIds& ignored,
                                            const GroupingOptions& options) {
  DuplicateCheckResult out;
  const PassChains chains = build_chains(tracks);
  std::unique_ptr<FingerprintPass> fingerprints;  // built when the first opener reaches it
  std::vector<std::uint8_t> taken(tracks.size(), 0);
  GroupBuilder builder(tracks, ignored, taken, out);
  std::vector<std::uint32_t> members;

  for (std::uint32_t i = 0; i < tracks.size(); ++i) {
    if (taken[i] != 0) continue;
    const TrackV2& t = tracks[i];
    if (!t.file_hash.empty()) {
      collect_chain(i, chains.next_hash, taken, members);
      if (members.size() >= 2) {
        builder.form(members, DuplicateReason::kFileHash, std::nullopt);
        continue;
      }
    }
    if (!t.acoust_id.empty()) {
      collect_chain(i, chains.next_acoust, taken, members);
      if (members.size() >= 2) {
        builder.form(members, DuplicateReason::kAcoustId, std::nullopt);
        continue;
      }
    }
    // A track with a song key is chained, and only tracks with one are (its key is non-empty).
    collect_chain(i, chains.next_song, taken, members);
    if (members.size() >= 2) {
      builder.form(members, DuplicateReason::kMetadata, std::nullopt);
      continue;
    }
    if (t.acoust_id.empty() || !t.fingerprint) continue;
    if (!fingerprints) {
      fingerprints = std::make_unique<FingerprintPass>(tracks, chains.acoust_key, options.threads);
    }
    const std::vector<FingerprintMatch> found = fingerprints->matches(i, taken);
    if (found.empty()) continue;
    members.assign(1, i);
    double sum = 1.0;
    for (const FingerprintMatch& f : found) {
      members.push_back(f.position);
      sum += f.similarity;
    }
    builder.form(members, DuplicateReason::kFingerprintSimilar,
                 sum / static_cast<double>(members.size()));
  }
  return out;
}

void attach_cached_fingerprints(std::vector<TrackV2>& tracks,
                                const library::FingerprintMap& cache) {
  if (cache.empty()) return;
  for (TrackV2& t : tracks) {
    auto it = cache.find(t.file_hash);
    if (it == cache.end()) continue;
    const library::FingerprintData& entry = it->second;
    t.fingerprint = entry.fingerprint;
    if (t.acoust_id.empty()) t.acoust_id = entry.acoust_id;
    if (!t.duration) t.duration = entry.duration;
  }
}

IgnoredGroupIds ignored_group_ids(const library::IgnoredDuplicatesList& list) {
  IgnoredGroupIds ids;
  ids.reserve(list.items.size());
  for (const library::IgnoredDuplicate& item : list.items) ids.insert(item.group_id);
  return ids;
}

}  // namespace vedided::duplicates
