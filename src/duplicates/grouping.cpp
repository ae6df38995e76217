#include "duplicates/grouping.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "duplicates/fingerprint_pass.h"
#include "duplicates/match_rules.h"

namespace vedided::duplicates {
namespace {

// For each pass, the tracks that share a key chained in ascending position: next[p] is the next
// position after p with p's key (kNoPosition at the end, and for tracks without a key). Walking the
// chain from an opener visits exactly the later tracks that the pass would match.
struct PassChains {
  std::vector<std::uint32_t> next_hash;
  std::vector<std::uint32_t> next_acoust;
  std::vector<std::uint32_t> next_song;
  std::vector<std::uint32_t> acoust_key;  // numbers the acoustic ids; kNoPosition for an empty one
};

// Chains the positions whose key_of(p) is not empty by equal key, through an open-addressing
// table of the last position per key (no allocation per key). `numbers`, when given, receives a
// number per key (its table slot) for every keyed position.
template <class KeyOf>
void chain_keys(std::size_t n, KeyOf key_of, std::vector<std::uint32_t>& next,
                std::vector<std::uint32_t>* numbers) {
  std::size_t capacity = 16;
  while (capacity < 2 * n) capacity *= 2;
  const std::size_t mask = capacity - 1;
  std::vector<std::uint32_t> last(capacity, kNoPosition);
  const std::hash<std::string_view> hash;
  for (std::uint32_t p = 0; p < n; ++p) {
    const std::string_view key = key_of(p);
    if (key.empty()) continue;
    std::size_t slot = hash(key) & mask;
    while (last[slot] != kNoPosition && key_of(last[slot]) != key) slot = (slot + 1) & mask;
    if (last[slot] != kNoPosition) next[last[slot]] = p;
    last[slot] = p;
    if (numbers != nullptr) (*numbers)[p] = static_cast<std::uint32_t>(slot);
  }
}

// The song keys of all tracks in one buffer: the normalised title's length, the title and the
// normalised artist, so that no two different pairs meet; empty when either text normalises to
// nothing (the pass then does not run).
class SongKeys {
 public:
  explicit SongKeys(const std::vector<TrackV2>& tracks) : spans_(tracks.size()) {
    std::size_t room = 0;
    for (const TrackV2& t : tracks) {
      if (t.title && t.artist) room += sizeof(std::uint32_t) + t.title->size() + t.artist->size();
    }
    text_.reserve(room + room / 8);  // lower-casing may lengthen a few texts
    for (std::size_t p = 0; p < tracks.size(); ++p) {
      const TrackV2& t = tracks[p];
      if (!t.title || !t.artist) continue;
      const std::size_t start = text_.size();
      text_.append(sizeof(std::uint32_t), '\0');
      append_match_text(text_, *t.title);
      const std::size_t title_size = text_.size() - start - sizeof(std::uint32_t);
      const std::size_t artist_start = text_.size();
      if (title_size > 0) append_match_text(text_, *t.artist);
      if (title_size == 0 || text_.size() == artist_start) {
        text_.resize(start);
        continue;
      }
      const auto size32 = static_cast<std::uint32_t>(title_size);
      text_.replace(start, sizeof size32, reinterpret_cast<const char*>(&size32), sizeof size32);
      spans_[p] = {start, text_.size() - start};
    }
  }
  std::string_view operator()(std::size_t p) const {
    return std::string_view(text_).substr(spans_[p].first, spans_[p].second);
  }

 private:
  std::string text_;
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
};

PassChains build_chains(const std::vector<TrackV2>& tracks) {
  const std::size_t n = tracks.size();
  PassChains c;
  c.next_hash.assign(n, kNoPosition);
  c.next_acoust.assign(n, kNoPosition);
  c.next_song.assign(n, kNoPosition);
  c.acoust_key.assign(n, kNoPosition);
  chain_keys(
      n, [&](std::size_t p) { return std::string_view(tracks[p].file_hash); }, c.next_hash,
      nullptr);
  chain_keys(
      n, [&](std::size_t p) { return std::string_view(tracks[p].acoust_id); }, c.next_acoust,
      &c.acoust_key);
  const SongKeys songs(tracks);
  chain_keys(n, songs, c.next_song, nullptr);
  return c;
}

// The opener followed by the untaken later tracks of its chain.
void collect_chain(std::uint32_t opener, const std::vector<std::uint32_t>& next,
                   const std::vector<std::uint8_t>& taken, std::vector<std::uint32_t>& members) {
  members.assign(1, opener);
  for (std::uint32_t j = next[opener]; j != kNoPosition; j = next[j]) {
    if (taken[j] == 0) members.push_back(j);
  }
}

class GroupBuilder {
 public:
  GroupBuilder(const std::vector<TrackV2>& tracks, const IgnoredGroupIds& ignored,
               bool defer_possible_relations, std::vector<std::uint8_t>& taken, PlacedGroups& out)
      : tracks_(tracks),
        ignored_(ignored),
        defer_possible_relations_(defer_possible_relations),
        taken_(taken),
        out_(out) {}

  void form(const std::vector<std::uint32_t>& members, DuplicateReason reason,
            std::optional<double> similarity) {
    for (std::uint32_t p : members) taken_[p] = 1;
    std::vector<std::string_view> paths;
    paths.reserve(members.size());
    for (std::uint32_t p : members) paths.push_back(tracks_[p].abs_path);
    std::string id = duplicate_group_id(std::move(paths));
    if (ignored_.contains(id)) return;  // dropped
    records_.clear();
    for (std::uint32_t p : members) records_.push_back(&tracks_[p]);
    PlacedGroup g;
    g.group_id = std::move(id);
    const bool certain =
        reason == DuplicateReason::kFileHash || reason == DuplicateReason::kAcoustId;
    g.dup_type = certain ? DuplicateType::kCertain : DuplicateType::kPossible;
    g.reason = reason;
    g.similarity = similarity;
    g.members = members;
    g.best_quality_index = best_quality_index(records_);
    if (certain || !defer_possible_relations_)
      g.file_relations = calculate_file_relations(records_);
    (certain ? out_.certain_groups : out_.possible_groups).push_back(std::move(g));
  }

 private:
  const std::vector<TrackV2>& tracks_;
  const IgnoredGroupIds& ignored_;
  const bool defer_possible_relations_;
  std::vector<std::uint8_t>& taken_;
  PlacedGroups& out_;
  std::vector<const TrackV2*> records_;  // the members of the group being formed
};

// The groups as records, their members moved out of `tracks`.
std::vector<DuplicateGroup> records_of(std::vector<PlacedGroup>&& placed,
                                       std::vector<TrackV2>& tracks) {
  std::vector<DuplicateGroup> out;
  out.reserve(placed.size());
  for (PlacedGroup& p : placed) {
    DuplicateGroup& g = out.emplace_back();
    g.group_id = std::move(p.group_id);
    g.dup_type = p.dup_type;
    g.reason = p.reason;
    g.similarity = p.similarity;
    g.tracks.reserve(p.members.size());
    for (std::uint32_t m : p.members) g.tracks.push_back(std::move(tracks[m]));
    g.best_quality_index = p.best_quality_index;
    g.file_relations = std::move(p.file_relations);
  }
  return out;
}

// The grouping: positions only; nothing of `tracks` is copied or changed.
PlacedGroups group_tracks(const std::vector<TrackV2>& tracks, const IgnoredGroupIds& ignored,
                          const GroupingOptions& options, const GroupingHooks& hooks) {
  PlacedGroups out;
  const PassChains chains = build_chains(tracks);
  std::unique_ptr<FingerprintPass> fingerprints;  // built when the first opener reaches it
  std::vector<std::uint8_t> taken(tracks.size(), 0);
  GroupBuilder builder(tracks, ignored, hooks.defer_possible_relations, taken, out);
  std::vector<std::uint32_t> members;

  for (std::uint32_t i = 0; i < tracks.size(); ++i) {
    if (taken[i] != 0) continue;
    if (hooks.before_opener) hooks.before_opener(i);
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
      fingerprints =
          std::make_unique<FingerprintPass>(tracks, chains.acoust_key, taken, options.threads);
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

}  // namespace

PlacedGroups group_duplicate_tracks(const std::vector<TrackV2>& tracks,
                                    const IgnoredGroupIds& ignored, const GroupingOptions& options,
                                    const GroupingHooks& hooks) {
  return group_tracks(tracks, ignored, options, hooks);
}

DuplicateCheckResult take_group_records(std::vector<TrackV2>&& tracks, PlacedGroups&& groups) {
  DuplicateCheckResult out;
  out.certain_groups = records_of(std::move(groups.certain_groups), tracks);
  out.possible_groups = records_of(std::move(groups.possible_groups), tracks);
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
