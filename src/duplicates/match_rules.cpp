/*
 * Holds the comparisons behind the duplicate check: text keys for titles and artists, the
 * similarity of two fingerprints, the choice of the best copy, and the relations between the
 * members of a set. The last two are templates over an accessor, so lists of tracks and lists of
 * pointers share one implementation. Relations draw on the text keys and the similarity, the best
 * copy on the quality and tag scores. Nothing is kept between calls.
 */
#include "duplicates/match_rules.h"

#include <algorithm>
#include <bit>

#include "common/text.h"

namespace vedided::duplicates {
namespace {

// Dropping separators lets spellings meet: "Lo-Fi Mix" and "lofi_mix" both become "lofimix".
bool is_removed(char32_t c) { return c == U'-' || c == U'_' || text::is_white_space(c); }

bool present(const std::optional<std::string>& s) { return s.has_value() && !s->empty(); }

// Code points that full lower-casing leaves as they are, whatever stands around them: CJK symbols
// and punctuation, kana, CJK ideographs, Hangul syllables.
bool caseless(char32_t c) {
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3);
}

// The key of a text made only of ASCII and caseless code points (A-Z alone change), without the
// Unicode library; false, with `out` as it was, for any other text.
bool append_simple_match_text(std::string& out, std::string_view input) {
  // `out` may already hold text, such as a title before its artist, so giving up cuts back to this
  // length instead of clearing.
  const std::size_t start = out.size();
  std::size_t pos = 0;
  while (pos < input.size()) {
    const char b = input[pos];
    if (static_cast<unsigned char>(b) < 0x80) {
      ++pos;
      if (!is_removed(static_cast<char32_t>(b))) {
        out += (b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : b;
      }
      continue;
    }
    const std::size_t at = pos;
    const char32_t c = text::decode_utf8(input, pos);
    if (!caseless(c)) {
      out.resize(start);
      return false;
    }
    // The caseless range includes U+3000, the ideographic space, so the removal test is needed
    // here too.
    if (!is_removed(c)) out.append(input, at, pos - at);
  }
  return true;
}

}  // namespace

// One code point outside the simple set sends the whole input through the Unicode path. There the
// text is lower-cased before separators are dropped, because some lower-casing depends on the
// neighbouring characters.
void append_match_text(std::string& out, std::string_view input) {
  if (append_simple_match_text(out, input)) return;
  const std::string lowered = text::to_lower(input);
  std::size_t pos = 0;
  while (pos < lowered.size()) {
    const std::size_t start = pos;
    const char32_t c = text::decode_utf8(lowered, pos);
    if (!is_removed(c)) out.append(lowered, start, pos - start);
  }
}

std::string normalize_match_text(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  append_match_text(out, input);
  return out;
}

std::string normalize_match_text(const std::optional<std::string>& text) {
  return text ? normalize_match_text(std::string_view(*text)) : std::string();
}

// The share of equal bits, position by position, over the longer length, so codes without a
// counterpart count as unequal. For {0xF} and {0x0} four bits differ: 28 / 32 = 0.875; with a
// second code on one side it is 28 / 64 = 0.4375.
double fingerprint_similarity(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b) {
  if (a.empty() || b.empty()) return 0;
  const std::size_t k = std::min(a.size(), b.size());
  std::uint64_t equal = 0;
  for (std::size_t i = 0; i < k; ++i) equal += 32 - std::popcount(a[i] ^ b[i]);
  return static_cast<double>(equal) / static_cast<double>(32 * std::max(a.size(), b.size()));
}

// Format names are matched exactly, in lower case. The scales interleave: an mp3 at 320 scores 90
// and beats an ogg at 85, while one at 256 scores 80 and loses. An absent bitrate scores like one
// below 128.
std::uint32_t audio_quality_score(const TrackV2& track) {
  if (!track.format) return 40;
  const std::string& f = *track.format;
  if (f == "wav" || f == "flac" || f == "aiff") return 100;
  if (f == "ogg" || f == "opus") return 85;
  if (f == "mp3" || f == "m4a" || f == "aac") {
    if (!track.bitrate) return 50;
    const std::uint32_t kbps = *track.bitrate;
    if (kbps >= 320) return 90;
    if (kbps >= 256) return 80;
    if (kbps >= 192) return 70;
    if (kbps >= 128) return 60;
    return 50;
  }
  return 40;
}

// Ranges from 0 to 25 and only breaks ties in best_of; an empty tag counts as a missing one.
std::uint32_t tag_completeness(const TrackV2& track) {
  return (present(track.title) ? 10 : 0) + (present(track.artist) ? 10 : 0) +
         (present(track.album) ? 5 : 0);
}

namespace {

// The best copy among members reached through `at(p)`.
template <class At>
std::size_t best_of(std::size_t count, At at) {
  // Also the answer for an empty set, where 0 is not a valid position.
  if (count < 2) return 0;
  std::size_t best = 0;
  for (std::size_t i = 1; i < count; ++i) {
    const TrackV2& b = at(best);
    const TrackV2& c = at(i);
    const std::uint32_t sb = audio_quality_score(b);
    const std::uint32_t sc = audio_quality_score(c);
    bool wins = false;
    if (sc != sb) {
      wins = sc > sb;
    } else if (c.size != b.size) {
      wins = c.size > b.size;
    } else {
      // Equality wins too, so of three copies alike in score, size and tags the last, index 2, is
      // chosen.
      wins = tag_completeness(c) >= tag_completeness(b);
    }
    if (wins) best = i;
  }
  return best;
}

}  // namespace

std::size_t best_quality_index(std::span<const TrackV2> tracks) {
  return best_of(tracks.size(), [&](std::size_t p) -> const TrackV2& { return tracks[p]; });
}

// The pointers are dereferenced unchecked and must not be null.
std::size_t best_quality_index(std::span<const TrackV2* const> tracks) {
  return best_of(tracks.size(), [&](std::size_t p) -> const TrackV2& { return *tracks[p]; });
}

namespace {

// The relations over members reached through `at(p)`.
template <class At>
FileRelations relations_of(std::size_t count, At at) {
  // Each member's keys at most once, when a pair first reaches the song test; the tests are
  // symmetric in the two members.
  struct SongKey {
    bool made = false;
    bool usable = false;  // raw title and artist both non-empty
    std::string title;
    std::string artist;
  };
  // Sized once and never grown: same_song holds references to two entries at the same time.
  std::vector<SongKey> keys(count);
  auto key = [&](std::size_t p) -> const SongKey& {
    SongKey& k = keys[p];
    if (!k.made) {
      k.made = true;
      const TrackV2& t = at(p);
      k.usable = present(t.title) && present(t.artist);
      if (k.usable) {
        k.title = normalize_match_text(t.title);
        k.artist = normalize_match_text(t.artist);
      }
    }
    return k;
  };
  auto same_song = [&](std::size_t p, std::size_t q) {
    const SongKey& a = key(p);
    const SongKey& b = key(q);
    return a.usable && b.usable && a.title == b.title && a.artist == b.artist;
  };
  FileRelations relations;
  for (std::size_t p = 0; p < count; ++p) {
    std::vector<FileRelation> list;
    // Visits each pair from both sides. If only members 0 and 2 of three share a hash, 0 lists 2,
    // 2 lists 0, and member 1 gets no entry.
    for (std::size_t q = 0; q < count; ++q) {
      if (q == p) continue;
      const TrackV2& a = at(p);
      const TrackV2& b = at(q);
      FileRelation r{q, DuplicateReason::kFileHash, std::nullopt};
      // The first test that holds decides the reason, so a shared hash hides a shared song. Empty
      // hashes and ids are excluded, or tracks lacking them would all match.
      if (!a.file_hash.empty() && a.file_hash == b.file_hash) {
        r.reason = DuplicateReason::kFileHash;
      } else if (!a.acoust_id.empty() && a.acoust_id == b.acoust_id) {
        r.reason = DuplicateReason::kAcoustId;
      } else if (same_song(p, q)) {
        r.reason = DuplicateReason::kMetadata;
      } else if (a.fingerprint && b.fingerprint) {
        const double s = fingerprint_similarity(*a.fingerprint, *b.fingerprint);
        if (!is_similar(s)) continue;
        r.reason = DuplicateReason::kFingerprintSimilar;
        r.similarity = s;
      } else {
        continue;
      }
      list.push_back(r);
    }
    if (!list.empty()) relations.emplace(p, std::move(list));
  }
  return relations;
}

}  // namespace

FileRelations calculate_file_relations(std::span<const TrackV2> tracks) {
  return relations_of(tracks.size(), [&](std::size_t p) -> const TrackV2& { return tracks[p]; });
}

FileRelations calculate_file_relations(std::span<const TrackV2* const> tracks) {
  return relations_of(tracks.size(), [&](std::size_t p) -> const TrackV2& { return *tracks[p]; });
}

}  // namespace vedided::duplicates
