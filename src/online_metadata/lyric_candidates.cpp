/*
 * Reads LRCLIB search records into candidates, then thins and orders a candidate list in place.
 * Reading is all or nothing for each record: one that lacks a required value is skipped and its
 * neighbours are still read. The list steps share no state and work on whatever source the
 * candidates came from. Both duration steps measure the absolute distance to the target, so
 * shorter and longer songs count alike.
 */
#include "online_metadata/lyric_candidates.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "online_metadata/service_reply.h"

namespace vedided::online_metadata {

std::optional<int64_t> int64_of(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  // Unsigned has to be tested first: nlohmann's is_number_integer is also true for unsigned
  // values, and 9223372036854775808 would then come out as a negative number instead of nothing.
  if (value->is_number_unsigned()) {
    auto v = value->get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(v);
  }
  if (value->is_number_integer()) return value->get<int64_t>();
  return std::nullopt;
}

std::optional<LyricCandidate> lyric_candidate_of(const nlohmann::json& record) {
  if (!record.is_object()) return std::nullopt;
  LyricCandidate c;
  std::optional<int64_t> id = int64_of(member(record, "id"));
  if (!id) return std::nullopt;
  c.id = *id;
  struct Name {
    const char* key;
    std::string LyricCandidate::*field;
  };
  for (const Name& n :
       {Name{"name", &LyricCandidate::name}, Name{"trackName", &LyricCandidate::track_name},
        Name{"artistName", &LyricCandidate::artist_name},
        Name{"albumName", &LyricCandidate::album_name}}) {
    std::optional<std::string> text = text_of(member(record, n.key));
    if (!text) return std::nullopt;
    c.*n.field = std::move(*text);
  }
  const nlohmann::json* duration = member(record, "duration");
  if (duration == nullptr || !duration->is_number()) return std::nullopt;
  c.duration = duration->get<double>();
  // Present is enough; only the boolean true marks the record instrumental (null counts as there).
  auto instrumental = record.find("instrumental");
  if (instrumental == record.end()) return std::nullopt;
  c.instrumental = instrumental->is_boolean() && instrumental->get<bool>();
  c.plain_lyrics = text_of(member(record, "plainLyrics"));
  c.synced_lyrics = text_of(member(record, "syncedLyrics"));
  return c;
}

std::vector<LyricCandidate> collect_lyric_candidates(const nlohmann::json& records) {
  std::vector<LyricCandidate> out;
  if (!records.is_array()) return out;
  for (const nlohmann::json& record : records) {
    if (auto c = lyric_candidate_of(record)) out.push_back(std::move(*c));
  }
  return out;
}

void dedup_lyric_candidates(std::vector<LyricCandidate>& list) {
  std::unordered_set<std::string> seen;
  size_t kept = 0;
  for (LyricCandidate& c : list) {
    if (!seen.insert(c.track_name + "-" + c.artist_name).second) continue;
    // While nothing has been dropped, the slot and the candidate are the same object, and a
    // self-move could lose its strings. For keys A, A, B the third candidate moves to slot 1 and
    // the resize cuts the list to two.
    if (&list[kept] != &c) list[kept] = std::move(c);
    ++kept;
  }
  list.resize(kept);
}

void sort_lyrics_by_duration(std::vector<LyricCandidate>& list, double target) {
  std::stable_sort(list.begin(), list.end(),
                   [target](const LyricCandidate& a, const LyricCandidate& b) {
                     return std::abs(a.duration - target) < std::abs(b.duration - target);
                   });
}

void keep_lyrics_near_duration(std::vector<LyricCandidate>& list, double target) {
  // With a target of 200, durations 185 and 215 stay and 215.5 goes.
  std::erase_if(list, [target](const LyricCandidate& c) {
    return std::abs(c.duration - target) > kLyricDurationTolerance;
  });
  if (list.size() >= 2) sort_lyrics_by_duration(list, target);
}

}  // namespace vedided::online_metadata
