// The rules that decide when two tracks are the same song and which copy of a group to keep.
// Pure functions over TrackV2 records; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "duplicates/duplicate_records.h"

namespace vedided::duplicates {

// Two fingerprints are similar when their similarity is strictly above this value.
inline constexpr double kSimilarityThreshold = 0.9;
inline bool is_similar(double similarity) { return similarity > kSimilarityThreshold; }

// The comparison key of a title or artist: full Unicode lower-casing, then every White_Space
// code point, '-' and '_' removed. An absent text counts as empty.
std::string normalize_match_text(std::string_view text);
std::string normalize_match_text(const std::optional<std::string>& text);
// Appends the key of `text` to `out`.
void append_match_text(std::string& out, std::string_view text);
inline std::string normalize_match_text(const std::string& text) {
  return normalize_match_text(std::string_view(text));
}
inline std::string normalize_match_text(const char* text) {
  return normalize_match_text(std::string_view(text));
}

// The agreeing bits over all 32 bits of the first min(m, n) codes, divided by 32 * max(m, n);
// 0 when either list is empty.
double fingerprint_similarity(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b);

// 100 for "wav", "flac", "aiff"; 85 for "ogg", "opus"; 50 to 90 by bitrate for "mp3", "m4a",
// "aac"; 40 for any other text (compared exactly, case included) or no format.
std::uint32_t audio_quality_score(const TrackV2& track);

// 10 for a non-empty title, 10 for a non-empty artist, 5 for a non-empty album (raw texts).
std::uint32_t tag_completeness(const TrackV2& track);

// The copy to keep: higher score, then larger size, then higher completeness; a full tie goes to
// the later track. 0 for fewer than two tracks.
std::size_t best_quality_index(std::span<const TrackV2> tracks);
// The same over members held elsewhere.
std::size_t best_quality_index(std::span<const TrackV2* const> tracks);

// The relation of every member to every other by the first test that holds (same fileHash, same
// acoustId, same normalised title and artist, similar fingerprints); positions are in `tracks`.
FileRelations calculate_file_relations(std::span<const TrackV2> tracks);
// The same over members held elsewhere.
FileRelations calculate_file_relations(std::span<const TrackV2* const> tracks);

}  // namespace vedided::duplicates
