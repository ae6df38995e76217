/*
 * Finds the later tracks whose codes agree with an opener's in more than the threshold share of
 * bits. The constructor keeps the eligible tracks as entries and packs their codes where possible;
 * matches then drops pairs by length, compares the rest inline or on workers, and collects the
 * passes in track order. Agreement is counted over the shorter list but divided by the bits of the
 * longer, so a missing tail counts as disagreement. `taken` is read again on each call, so tracks
 * claimed between calls drop out.
 */
#include "duplicates/fingerprint_pass.h"

#include <immintrin.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <bit>
#include <span>

#include "duplicates/match_rules.h"

namespace vedided::duplicates {
namespace {

// Words (four codes each) or codes compared between two checks of the disagreement budget.
constexpr std::size_t kWordsPerCheck = 64;
// Equals kWordsPerCheck words of four codes, so the packed and unpacked loops test the budget at
// the same interval.
constexpr std::size_t kCodesPerCheck = 256;
// Below this many codes to compare in total, one opener's candidates are compared on the caller's
// thread: handing them to workers would cost more than it saves.
constexpr std::size_t kParallelCodes = 1u << 16;

using DiffFn = std::uint64_t (*)(const std::uint64_t*, const std::uint64_t*, std::size_t);

// Counts the bits in which two runs of n words differ. The other two variants return the same
// total by faster instructions, so the processor never affects which tracks match.
std::uint64_t diff_portable(const std::uint64_t* a, const std::uint64_t* b, std::size_t n) {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < n; ++i) total += std::popcount(a[i] ^ b[i]);
  return total;
}

__attribute__((target("popcnt"))) std::uint64_t diff_popcnt(const std::uint64_t* a,
                                                            const std::uint64_t* b, std::size_t n) {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < n; ++i) total += __builtin_popcountll(a[i] ^ b[i]);
  return total;
}

// The target attribute permits these instructions in this function alone, so it may be called only
// after pick_diff has found them supported. Eight words go per round and the rest one by one: n =
// 19 takes two rounds and a tail of 3.
__attribute__((target("avx512f,avx512vpopcntdq,popcnt"))) std::uint64_t diff_avx512(
    const std::uint64_t* a, const std::uint64_t* b, std::size_t n) {
  __m512i acc = _mm512_setzero_si512();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m512i x = _mm512_xor_si512(_mm512_loadu_si512(a + i), _mm512_loadu_si512(b + i));
    acc = _mm512_add_epi64(acc, _mm512_popcnt_epi64(x));
  }
  std::uint64_t lanes[8];
  _mm512_storeu_si512(lanes, acc);
  std::uint64_t total = 0;
  for (std::uint64_t lane : lanes) total += lane;
  for (; i < n; ++i) total += __builtin_popcountll(a[i] ^ b[i]);
  return total;
}

DiffFn pick_diff() {
  // Needed before the feature queries because this runs during static initialisation, possibly
  // ahead of the runtime's own setup.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq")) {
    return diff_avx512;
  }
  if (__builtin_cpu_supports("popcnt")) return diff_popcnt;
  return diff_portable;
}

const DiffFn kDiff = pick_diff();

}  // namespace

// The truncated product is only a first guess; the two loops then settle it with the same
// floating-point division that compare uses, so the integer bound and the final similarity cannot
// disagree through rounding. For 10 codes there are 320 bits: 288 / 320 is 0.9 and does not exceed
// the threshold, so the result is 289.
std::uint64_t least_similar_agreement(std::size_t max_length) {
  const double all = static_cast<double>(32 * max_length);
  auto passes = [all](std::uint64_t e) {
    return static_cast<double>(e) / all > kSimilarityThreshold;
  };
  std::uint64_t e = static_cast<std::uint64_t>(all * kSimilarityThreshold);
  while (e > 0 && passes(e - 1)) --e;
  while (!passes(e)) ++e;
  return e;
}

struct FingerprintPass::Impl {
  struct Entry {
    std::uint32_t position = 0;
    std::uint32_t acoust_key = 0;
    std::size_t length = 0;
    std::uint64_t least_agreement = 0;  // for a pair whose longer list is this one
    // Borrowed from the track's own list, not copied.
    const std::uint32_t* codes = nullptr;
    std::size_t packed_offset =
        kNoPosition;  // into `words`; kNoPosition: some code needs more than 16 bits
  };

  // The ascending order lets matches start right after the opener's entry and still return
  // ascending positions.
  std::vector<Entry> entries;           // ascending position
  std::vector<std::uint32_t> entry_of;  // position to entry, kNoPosition when not taking part
  std::vector<std::uint64_t> words;     // packed codes, four 16-bit slots per word
  tbb::task_arena arena;

  explicit Impl(unsigned threads)
      : arena(threads == 0 ? tbb::task_arena::automatic : static_cast<int>(threads)) {}

  // The similarity of two entries when it is above the threshold, else a negative value.
  double compare(const Entry& a, const Entry& b) const {
    const std::size_t k = std::min(a.length, b.length);
    const Entry& longer = a.length >= b.length ? a : b;
    const std::uint64_t need = longer.least_agreement;
    // Besides saving work, this keeps the unsigned subtraction below from wrapping. Lengths 9 and
    // 10 share 288 bits while 289 are needed, so the pair fails without a code being read.
    if (32 * k < need) return -1;
    // With two lists of 10 codes the budget is 320 - 289 = 31: a difference of 31 bits passes, 32
    // does not.
    const std::uint64_t budget = 32 * k - need;  // most disagreeing bits that can still pass
    std::uint64_t diff = 0;
    std::size_t done = 0;
    if (a.packed_offset != kNoPosition && b.packed_offset != kNoPosition) {
      const std::uint64_t* wa = words.data() + a.packed_offset;
      const std::uint64_t* wb = words.data() + b.packed_offset;
      // Only words filled by both lists are compared packed, since the longer list may hold
      // further codes in its next word. For k = 10 that is two words; codes 8 and 9 go through the
      // loop below, which handles all codes when either list is unpacked.
      const std::size_t full = k / 4;
      for (std::size_t w = 0; w < full; w += kWordsPerCheck) {
        const std::size_t n = std::min(kWordsPerCheck, full - w);
        diff += kDiff(wa + w, wb + w, n);
        if (diff > budget) return -1;
      }
      done = full * 4;
    }
    for (std::size_t i = done; i < k;) {
      const std::size_t end = std::min(k, i + kCodesPerCheck);
      for (; i < end; ++i) diff += std::popcount(a.codes[i] ^ b.codes[i]);
      if (diff > budget) return -1;
    }
    const std::uint64_t equal = 32 * k - diff;
    return static_cast<double>(equal) / static_cast<double>(32 * longer.length);
  }
};

FingerprintPass::FingerprintPass(const std::vector<library::TrackV2>& tracks,
                                 const std::vector<std::uint32_t>& acoust_keys,
                                 const std::vector<std::uint8_t>& taken, unsigned threads)
    : impl_(std::make_unique<Impl>(threads)) {
  Impl& m = *impl_;
  m.entry_of.assign(tracks.size(), kNoPosition);
  std::size_t packed_words = 0;
  for (std::size_t p = 0; p < tracks.size(); ++p) {
    if (taken[p] != 0) continue;
    const library::TrackV2& t = tracks[p];
    if (t.acoust_id.empty() || !t.fingerprint || t.fingerprint->empty()) continue;
    Impl::Entry e;
    e.position = static_cast<std::uint32_t>(p);
    e.acoust_key = acoust_keys[p];
    e.length = t.fingerprint->size();
    e.least_agreement = least_similar_agreement(e.length);
    e.codes = t.fingerprint->data();
    const bool fits = std::all_of(t.fingerprint->begin(), t.fingerprint->end(),
                                  [](std::uint32_t c) { return c <= 0xFFFF; });
    // A single code above 16 bits leaves the whole list unpacked.
    if (fits) {
      e.packed_offset = packed_words;
      // Rounds up to whole words: 10 codes occupy 3.
      packed_words += (e.length + 3) / 4;
    }
    m.entry_of[p] = static_cast<std::uint32_t>(m.entries.size());
    m.entries.push_back(e);
  }
  // Allocated once the total is known, and zeroed because the codes are ORed into their slots.
  // Code 5 of a list lands in its word 1, bits 16 to 31.
  m.words.assign(packed_words, 0);
  for (const Impl::Entry& e : m.entries) {
    if (e.packed_offset == kNoPosition) continue;
    std::uint64_t* w = m.words.data() + e.packed_offset;
    for (std::size_t i = 0; i < e.length; ++i) {
      w[i / 4] |= static_cast<std::uint64_t>(e.codes[i]) << (16 * (i % 4));
    }
  }
}

FingerprintPass::~FingerprintPass() = default;

bool FingerprintPass::packed(std::size_t position) const {
  const std::uint32_t e = impl_->entry_of[position];
  return e != kNoPosition && impl_->entries[e].packed_offset != kNoPosition;
}

std::vector<FingerprintMatch> FingerprintPass::matches(std::size_t opener,
                                                       const std::vector<std::uint8_t>& taken) {
  Impl& m = *impl_;
  std::vector<FingerprintMatch> out;
  const std::uint32_t self = m.entry_of[opener];
  // An opener left out by the constructor has no entry and so no matches.
  if (self == kNoPosition) return out;
  const Impl::Entry& a = m.entries[self];

  // The candidates whose lengths leave room for a pass, in ascending position.
  std::vector<std::uint32_t> candidates;
  std::size_t work = 0;
  for (std::size_t x = self + 1; x < m.entries.size(); ++x) {
    const Impl::Entry& b = m.entries[x];
    if (taken[b.position] != 0 || b.acoust_key == a.acoust_key) continue;
    const std::size_t k = std::min(a.length, b.length);
    const std::uint64_t need = a.length >= b.length ? a.least_agreement : b.least_agreement;
    // The same length test as in compare, made here so that `work` counts only codes that may
    // really be compared.
    if (32 * k < need) continue;
    candidates.push_back(static_cast<std::uint32_t>(x));
    work += k;
  }
  if (candidates.empty()) return out;

  // One slot per candidate: workers write to separate elements without a lock, and the order of
  // the candidates survives whichever finishes first.
  std::vector<double> similarity(candidates.size());
  auto run = [&](std::size_t begin, std::size_t end) {
    for (std::size_t c = begin; c < end; ++c)
      similarity[c] = m.compare(a, m.entries[candidates[c]]);
  };
  if (work < kParallelCodes) {
    run(0, candidates.size());
  } else {
    // Running inside the arena applies the thread limit given to the constructor. execute returns
    // only after the loop has finished, so capturing locals by reference is fine.
    m.arena.execute([&] {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, candidates.size(), 4),
                        [&](const tbb::blocked_range<std::size_t>& r) { run(r.begin(), r.end()); });
    });
  }
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    // Comparisons that stopped early left -1, which falls below the threshold.
    if (is_similar(similarity[c])) {
      out.push_back({m.entries[candidates[c]].position, similarity[c]});
    }
  }
  return out;
}

}  // namespace vedided::duplicates
