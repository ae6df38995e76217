// The fingerprint pass of the grouping, indexed for speed with the same results as comparing the
// opener with every later track: only tracks with an acoustic id and codes take part, a pair is
// compared only when its lengths leave room for a similarity above the threshold, a comparison
// stops once too many bits disagree, and the codes of the pairs are compared on oneTBB workers.
// One object per grouping call; not thread-safe itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "library/track.h"

namespace vedided::duplicates {

// "No position" in the grouping's tables of track positions (the end of a chain, a track that
// takes no part).
inline constexpr std::uint32_t kNoPosition = std::numeric_limits<std::uint32_t>::max();

struct FingerprintMatch {
  std::uint32_t position = 0;
  double similarity = 0;
};

class FingerprintPass {
 public:
  // `acoust_keys` numbers the tracks' acoustic ids (equal ids, equal numbers); positions already
  // `taken` never take part again and are left out. The codes are read in place: the code lists
  // of the untaken tracks must stay where they are while the object lives.
  FingerprintPass(const std::vector<library::TrackV2>& tracks,
                  const std::vector<std::uint32_t>& acoust_keys,
                  const std::vector<std::uint8_t>& taken, unsigned threads);
  ~FingerprintPass();
  FingerprintPass(const FingerprintPass&) = delete;
  FingerprintPass& operator=(const FingerprintPass&) = delete;

  // The positions after `opener` that are not `taken`, carry non-empty codes and another acoustic
  // id, and are more than 0.9 similar to the opener, ascending, with their similarities. Empty
  // when the opener has no codes or no acoustic id.
  std::vector<FingerprintMatch> matches(std::size_t opener, const std::vector<std::uint8_t>& taken);

  // Whether the codes are compared four to a 64-bit word (every code fits 16 bits).
  bool packed(std::size_t position) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The least count of agreeing bits E for which E / (32 * max_length) > 0.9 in 64-bit floats.
std::uint64_t least_similar_agreement(std::size_t max_length);

}  // namespace vedided::duplicates
