#include "acoustid/decimator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vedided::acoustid {

int16_t mix_frame(const int16_t* frame, int channels) {
  int64_t sum = 0;
  for (int c = 0; c < channels; ++c) sum += frame[c];
  return static_cast<int16_t>(sum / channels);  // integer division truncates toward zero
}

double decimation_step(int sample_rate) { return static_cast<double>(sample_rate) / kAnalysisRate; }

PickTable::PickTable(double step) : first_at{0}, bits(2, 0), step_(step) { before.push_back(0); }

void PickTable::cover(std::size_t frames) {
  const std::size_t had = covered();
  if (frames <= had) return;
  // Every position of an entry below `had` was taken before, so the new entries all lie at or
  // past it and the older ones stay as they are.
  const std::size_t known = offsets.size();
  for (;;) {
    const double j = std::floor(next_);
    if (j >= static_cast<double>(frames)) break;
    const auto index = static_cast<uint32_t>(j);
    if (offsets.size() > known && offsets.back() == index) {
      ++repeats.back();
      single = false;
    } else {
      offsets.push_back(index);
      repeats.push_back(1);
    }
    next_ = next_ + step_;
  }
  before.resize(offsets.size() + 1);
  bits.resize(frames / 64 + 2, 0);
  for (std::size_t t = known; t < offsets.size(); ++t) {
    before[t + 1] = before[t] + repeats[t];
    bits[offsets[t] / 64] |= uint64_t{1} << (offsets[t] % 64);
  }
  std::size_t t = first_at.back();
  for (std::size_t o = had + 1; o <= frames; ++o) {
    while (t < offsets.size() && offsets[t] < o) ++t;
    first_at.push_back(static_cast<uint32_t>(t));
  }
}

namespace {

// Frames of a decoded block are mixed this many at a time, so that the buffers of one stretch
// stay on the stack whatever the block's size.
constexpr std::size_t kStretchFrames = 1152;

// One stretch of a decoded block: its frames first .. first + frames - 1, and the table entries
// `offsets`, `count` of them, that fall into it.
struct Stretch {
  const uint32_t* offsets;
  std::size_t count;
  std::size_t first;
  std::size_t frames;
};

// Where the samples of one decoded block lie: sample c of frame i is at
// bases[c] + i * frame_bytes, for interleaved and planar blocks alike.
struct Layout {
  const uint8_t* const* bases;
  std::size_t frame_bytes;
  int channels;
};

// The picks of one stretch, mixed one by one: picked[q] is the truncated mean of the converted
// samples of the decoded block's frame offsets[q].
template <class Sample, int16_t (*Convert)(Sample), int Channels>
void mix_picks(const Layout& layout, const Stretch& stretch, int16_t* picked) {
  const uint8_t* const* bases = layout.bases;
  for (std::size_t q = 0; q < stretch.count; ++q) {
    const std::size_t at = stretch.offsets[q] * layout.frame_bytes;
    if constexpr (Channels == 1) {
      picked[q] = Convert(load_sample<Sample>(bases[0] + at));
    } else if constexpr (Channels == 2) {
      const int32_t sum = static_cast<int32_t>(Convert(load_sample<Sample>(bases[0] + at))) +
                          static_cast<int32_t>(Convert(load_sample<Sample>(bases[1] + at)));
      picked[q] = static_cast<int16_t>(sum / 2);
    } else {
      int64_t sum = 0;
      for (int c = 0; c < layout.channels; ++c) sum += Convert(load_sample<Sample>(bases[c] + at));
      picked[q] = static_cast<int16_t>(sum / layout.channels);
    }
  }
}

// Floating-point samples: the picked values are gathered first and then converted four at a time
// with the rules of convert_float applied lane by lane, which needs no branch per sample.
template <class F>
struct FloatLanes {
  typedef F Values __attribute__((vector_size(4 * sizeof(F))));
};
typedef int32_t IntLanes __attribute__((vector_size(16)));
typedef int16_t ShortLanes __attribute__((vector_size(8)));
constexpr std::size_t kLaneCount = 4;

// Four samples from `values`; taken by address so that no wide vector crosses a call.
template <class F>
inline IntLanes convert_float_lanes(const F* values) {
  using Values = typename FloatLanes<F>::Values;
  Values s;
  std::memcpy(&s, values, sizeof s);
  const Values lowest = Values{} + F(-1);
  const Values highest = Values{} + F(1);
  Values t = s < lowest ? lowest : s;
  t = t > highest ? highest : t;
  t = s == s ? t : Values{};  // NaN gives 0
  Values v = t * F(32768);    // within -32768..32768, exact
  const Values top = Values{} + F(32767);
  v = v > top ? top : v;
  return __builtin_convertvector(v, IntLanes);  // truncates toward zero
}

template <class F, int Channels>
void mix_float_picks(const Layout& layout, const Stretch& stretch, int16_t* picked) {
  const std::size_t count = stretch.count;
  alignas(32) F gathered[Channels][kStretchFrames + kLaneCount];
  for (std::size_t q = 0; q < count; ++q) {
    const std::size_t at = stretch.offsets[q] * layout.frame_bytes;
    for (int c = 0; c < Channels; ++c) gathered[c][q] = load_sample<F>(layout.bases[c] + at);
  }
  for (int c = 0; c < Channels; ++c) std::fill_n(&gathered[c][count], kLaneCount, F(0));
  for (std::size_t q = 0; q < count; q += kLaneCount) {
    IntLanes sum = {};
    for (int c = 0; c < Channels; ++c) sum += convert_float_lanes(&gathered[c][q]);
    const ShortLanes mean = __builtin_convertvector(sum / Channels, ShortLanes);
    std::memcpy(picked + q, &mean, sizeof mean);
  }
}

#if defined(__x86_64__)
typedef int32_t FrameWords __attribute__((vector_size(64)));
typedef int16_t FrameMeans __attribute__((vector_size(32)));

// Interleaved 16-bit stereo (PCM WAV) when every picked frame is picked once: all frames of the
// stretch are averaged sixteen at a time in vector lanes (the two samples of a 32-bit frame word
// summed and divided by 2, truncating), and the picked ones are packed together by the table's
// bit mask.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt"))) void compress_stereo_s16(
    const uint8_t* frames, const std::vector<uint64_t>& bits, const Stretch& stretch,
    int16_t* picked) {
  const uint8_t* words = frames + stretch.first * 4;
  for (std::size_t i = 0; i < stretch.frames; i += 16) {
    const std::size_t at = stretch.first + i;
    uint64_t select = bits[at / 64] >> (at % 64);
    if (at % 64 != 0) select |= bits[at / 64 + 1] << (64 - at % 64);
    const std::size_t left = stretch.frames - i;
    // Frames past the stretch are masked off and never read.
    const auto lanes = static_cast<__mmask16>(left >= 16 ? 0xFFFF : (1u << left) - 1);
    const auto mask = static_cast<__mmask16>(select & lanes);
    const FrameWords w =
        reinterpret_cast<FrameWords>(_mm512_maskz_loadu_epi32(lanes, words + i * 4));
    const FrameWords sum = ((w << 16) >> 16) + (w >> 16);
    const FrameMeans means = __builtin_convertvector(sum / 2, FrameMeans);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(picked),
                        _mm256_maskz_compress_epi16(mask, reinterpret_cast<__m256i>(means)));
    picked += __builtin_popcount(mask);
  }
}

bool have_compress() {
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2") &&
           __builtin_cpu_supports("popcnt");
  }();
  return have;
}
#endif

}  // namespace

BlockDecimator::BlockDecimator(int sample_rate, int channels)
    : channels_(channels),
      table_(decimation_step(sample_rate)),
      bases_(static_cast<std::size_t>(channels)) {}

// Walks one decoded block of `frames` sample frames in stretches; `mix` turns each stretch's picks
// into one mixed sample per distinct picked frame, which go to `mono` as often as picked.
template <class Mix>
void BlockDecimator::walk(std::size_t frames, std::vector<int16_t>& mono, Mix&& mix) {
  table_.cover(frames);
  const uint32_t end = table_.first_at[frames];
  if (end == 0) return;
  std::size_t at = mono.size();
  mono.resize(at + table_.before[end]);
  // Room for the vector stores of the last lanes past a stretch's picks.
  alignas(64) int16_t picked[kStretchFrames + 32];
  for (std::size_t first = 0; first < frames; first += kStretchFrames) {
    const std::size_t n = std::min(frames - first, kStretchFrames);
    const uint32_t t0 = table_.first_at[first];
    const uint32_t t1 = table_.first_at[first + n];
    if (t1 == t0) continue;
    mix(Stretch{table_.offsets.data() + t0, t1 - t0, first, n}, picked);
    int16_t* out = mono.data() + at;
    if (table_.single) {
      std::memcpy(out, picked, (t1 - t0) * sizeof picked[0]);
    } else {
      for (uint32_t t = t0; t < t1; ++t) out = std::fill_n(out, table_.repeats[t], picked[t - t0]);
    }
    at += table_.before[t1] - table_.before[t0];
  }
}

template <class Sample, int16_t (*Convert)(Sample)>
void BlockDecimator::pick_kind(const uint8_t* const* bases, std::size_t frame_bytes,
                               std::size_t frames, std::vector<int16_t>& mono) {
  const Layout layout{bases, frame_bytes, channels_};
  auto mix = [&layout](auto mixer) {
    return [&layout, mixer](const Stretch& stretch, int16_t* picked) {
      mixer(layout, stretch, picked);
    };
  };
  if constexpr (std::is_floating_point_v<Sample>) {
    if (channels_ == 1) return walk(frames, mono, mix(mix_float_picks<Sample, 1>));
    if (channels_ == 2) return walk(frames, mono, mix(mix_float_picks<Sample, 2>));
  } else {
    if (channels_ == 1) return walk(frames, mono, mix(mix_picks<Sample, Convert, 1>));
    if (channels_ == 2) return walk(frames, mono, mix(mix_picks<Sample, Convert, 2>));
  }
  walk(frames, mono, mix(mix_picks<Sample, Convert, 0>));
}

void BlockDecimator::pick_samples(SampleKind kind, bool planar, const uint8_t* const* planes,
                                  std::size_t frames, std::vector<int16_t>& mono) {
  const std::size_t size = static_cast<std::size_t>(sample_size(kind));
  const std::size_t channels = static_cast<std::size_t>(channels_);
  for (std::size_t c = 0; c < channels; ++c) {
    bases_[c] = planar ? planes[c] : planes[0] + c * size;
  }
  const std::size_t frame_bytes = planar ? size : channels * size;
  const uint8_t* const* bases = bases_.data();
#if defined(__x86_64__)
  if (kind == SampleKind::kS16 && !planar && channels_ == 2 && table_.single && have_compress()) {
    const uint8_t* data = planes[0];
    return walk(frames, mono, [&](const Stretch& stretch, int16_t* picked) {
      compress_stereo_s16(data, table_.bits, stretch, picked);
    });
  }
#endif
  switch (kind) {
    case SampleKind::kU8:
      return pick_kind<uint8_t, convert_u8>(bases, frame_bytes, frames, mono);
    case SampleKind::kU16:
      return pick_kind<uint16_t, convert_u16>(bases, frame_bytes, frames, mono);
    case SampleKind::kU24:
      return pick_kind<uint32_t, convert_u24>(bases, frame_bytes, frames, mono);
    case SampleKind::kU32:
      return pick_kind<uint32_t, convert_u32>(bases, frame_bytes, frames, mono);
    case SampleKind::kS8:
      return pick_kind<int8_t, convert_s8>(bases, frame_bytes, frames, mono);
    case SampleKind::kS16:
      return pick_kind<int16_t, convert_s16>(bases, frame_bytes, frames, mono);
    case SampleKind::kS24:
      return pick_kind<int32_t, convert_s24>(bases, frame_bytes, frames, mono);
    case SampleKind::kS32:
      return pick_kind<int32_t, convert_s32>(bases, frame_bytes, frames, mono);
    case SampleKind::kS64:
      return pick_kind<int64_t, convert_s64>(bases, frame_bytes, frames, mono);
    case SampleKind::kF32:
      return pick_kind<float, convert_f32>(bases, frame_bytes, frames, mono);
    case SampleKind::kF64:
      return pick_kind<double, convert_f64>(bases, frame_bytes, frames, mono);
  }
}

void BlockDecimator::push(const DecodedBlock& block, std::vector<int16_t>& mono) {
  if (block.frames <= 0 || block.channels <= 0) return;
  if (block.channels == channels_) {
    return pick_samples(block.kind, block.planar, block.planes,
                        static_cast<std::size_t>(block.frames), mono);
  }
  // The block's frames are not the track's sample frames: regroup its converted samples.
  convert_block(block, scratch_);
  push(scratch_, mono);
}

void BlockDecimator::push(std::span<const int16_t> samples, std::vector<int16_t>& mono) {
  const std::size_t frames = samples.size() / static_cast<std::size_t>(channels_);
  if (frames == 0) return;
  const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(samples.data())};
  pick_samples(SampleKind::kS16, false, planes, frames, mono);
}

}  // namespace vedided::acoustid
