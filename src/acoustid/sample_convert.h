// Conversion of decoded samples of every codec sample format to signed 16-bit, sample by sample.
// Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace vedided::acoustid {

int16_t convert_u8(uint8_t s);
int16_t convert_u16(uint16_t s);
int16_t convert_u24(uint32_t s);  // the 24-bit value in the low bits; larger values are limited
int16_t convert_u32(uint32_t s);
int16_t convert_s8(int8_t s);
int16_t convert_s16(int16_t s);
int16_t convert_s24(int32_t s);  // the 24-bit value sign-extended; out-of-range values are limited
int16_t convert_s32(int32_t s);
int16_t convert_s64(int64_t s);
int16_t convert_f32(float s);
int16_t convert_f64(double s);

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
