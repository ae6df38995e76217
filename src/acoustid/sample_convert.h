// Conversion of decoded samples of every codec sample format to signed 16-bit, sample by sample.
// Pure functions; safe on any thread. The scalar conversions are inline so that the loops which
// convert only the picked samples of a block compile them in place.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vedided::acoustid {

// One sample of type T from the bytes at `p`, which need not be aligned for T.
template <class T>
inline T load_sample(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline int16_t convert_u8(uint8_t s) {
  return static_cast<int16_t>((static_cast<int32_t>(s) - 128) * 256);
}

inline int16_t convert_u16(uint16_t s) {
  return static_cast<int16_t>(static_cast<int32_t>(s) - 32768);
}

// The 24-bit value in the low bits; larger values are limited.
inline int16_t convert_u24(uint32_t s) {
  if (s > 16777215u) s = 16777215u;
  return static_cast<int16_t>(static_cast<int32_t>(s / 256) - 32768);
}

inline int16_t convert_u32(uint32_t s) {
  return static_cast<int16_t>(static_cast<int32_t>(s / 65536) - 32768);
}

inline int16_t convert_s8(int8_t s) { return static_cast<int16_t>(static_cast<int32_t>(s) * 256); }

inline int16_t convert_s16(int16_t s) { return s; }

// The 24-bit value sign-extended; out-of-range values are limited.
inline int16_t convert_s24(int32_t s) {
  if (s < -8388608) s = -8388608;
  if (s > 8388607) s = 8388607;
  return static_cast<int16_t>(s >> 8);
}

inline int16_t convert_s32(int32_t s) { return static_cast<int16_t>(s >> 16); }

inline int16_t convert_s64(int64_t s) { return static_cast<int16_t>(s >> 48); }

// Limit to -1..1, scale by 32768 in the sample's own width, limit to the 16-bit range, truncate.
template <class F>
inline int16_t convert_float(F s) {
  if (std::isnan(s)) return 0;
  if (s < F(-1)) s = F(-1);
  if (s > F(1)) s = F(1);
  F v = s * F(32768);
  if (v < F(-32768)) v = F(-32768);
  if (v > F(32767)) v = F(32767);
  return static_cast<int16_t>(v);  // conversion truncates toward zero
}

inline int16_t convert_f32(float s) { return convert_float(s); }
inline int16_t convert_f64(double s) { return convert_float(s); }

enum class SampleKind { kU8, kU16, kU24, kU32, kS8, kS16, kS24, kS32, kS64, kF32, kF64 };

// Bytes per stored sample of a kind (kU24 and kS24 are held in 4-byte words).
int sample_size(SampleKind kind);

// One decoded block: `frames` sample frames of `channels` channels, either interleaved in
// planes[0] (planar == false) or one plane per channel.
struct DecodedBlock {
  SampleKind kind;
  bool planar;
  int channels;
  int frames;
  const uint8_t* const* planes;
};

// Replaces `out` with the block's samples as interleaved 16-bit values (frames × channels).
void convert_block(const DecodedBlock& block, std::vector<int16_t>& out);

}  // namespace vedided::acoustid
