// The lyric candidates' list steps: reading LRCLIB records, removing repeats, and keeping only the
// candidates near a target duration in order of closeness. Pure, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "online_metadata/records.h"

namespace vedided::online_metadata {

// A candidate farther than this from the target duration is dropped (exactly this stays).
inline constexpr double kLyricDurationTolerance = 15.0;

// A JSON integer within the signed 64-bit range; fractions, exponents and other types give none.
std::optional<int64_t> int64_of(const nlohmann::json* value);

// One LRCLIB record; nothing when a required key is missing or of another type (`id` an int64,
// the four names strings, `duration` a number, `instrumental` present).
std::optional<LyricCandidate> lyric_candidate_of(const nlohmann::json& record);
// Every element of `records` that reads as a candidate, in order; a non-array gives none.
std::vector<LyricCandidate> collect_lyric_candidates(const nlohmann::json& records);

// Keeps the first candidate of each exact "trackName-artistName" key, in place.
void dedup_lyric_candidates(std::vector<LyricCandidate>& list);
// Stable sort by the distance of `duration` from `target`, nearest first.
void sort_lyrics_by_duration(std::vector<LyricCandidate>& list, double target);
// Drops the candidates beyond the tolerance, then sorts the rest by distance.
void keep_lyrics_near_duration(std::vector<LyricCandidate>& list, double target);

}  // namespace vedided::online_metadata
