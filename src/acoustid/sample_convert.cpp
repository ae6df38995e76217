/*
 * Brings samples of eleven storage kinds to 16 bits. convert_block sizes the output and fills it
 * interleaved, whether the input is planar or not. Three kinds go through convert_typed, with the
 * conversion fixed at compile time; the rest go through convert_one, which switches on the kind
 * for each sample and relies on sample_size for the stride.
 */
#include "acoustid/sample_convert.h"

namespace vedided::acoustid {

namespace {

int16_t convert_one(SampleKind kind, const uint8_t* p) {
  switch (kind) {
    case SampleKind::kU8:
      return convert_u8(*p);
    case SampleKind::kU16:
      return convert_u16(load_sample<uint16_t>(p));
    case SampleKind::kU24:
      return convert_u24(load_sample<uint32_t>(p));
    case SampleKind::kU32:
      return convert_u32(load_sample<uint32_t>(p));
    case SampleKind::kS8:
      return convert_s8(load_sample<int8_t>(p));
    case SampleKind::kS16:
      return convert_s16(load_sample<int16_t>(p));
    case SampleKind::kS24:
      return convert_s24(load_sample<int32_t>(p));
    case SampleKind::kS32:
      return convert_s32(load_sample<int32_t>(p));
    case SampleKind::kS64:
      return convert_s64(load_sample<int64_t>(p));
    case SampleKind::kF32:
      return convert_float(load_sample<float>(p));
    case SampleKind::kF64:
      return convert_float(load_sample<double>(p));
  }
  return 0;
}

// The common formats get a loop of their own so that the per-sample switch stays out of the way.
template <class T, int16_t (*Convert)(T)>
void convert_typed(const DecodedBlock& b, int16_t* out) {
  const std::size_t frames = static_cast<std::size_t>(b.frames);
  const std::size_t channels = static_cast<std::size_t>(b.channels);
  if (!b.planar) {
    const uint8_t* src = b.planes[0];
    for (std::size_t i = 0; i < frames * channels; ++i)
      out[i] = Convert(load_sample<T>(src + i * sizeof(T)));
    return;
  }
  // Planar input is interleaved here: with two channels, frame 3 of channel 1 lands in out[7].
  for (std::size_t c = 0; c < channels; ++c) {
    const uint8_t* src = b.planes[c];
    for (std::size_t i = 0; i < frames; ++i)
      out[i * channels + c] = Convert(load_sample<T>(src + i * sizeof(T)));
  }
}

}  // namespace

int sample_size(SampleKind kind) {
  switch (kind) {
    case SampleKind::kU8:
    case SampleKind::kS8:
      return 1;
    case SampleKind::kU16:
    case SampleKind::kS16:
      return 2;
    // 24-bit kinds take 4 bytes because they are loaded as 32-bit words; the stride has to match
    // that load.
    case SampleKind::kU24:
    case SampleKind::kS24:
    case SampleKind::kU32:
    case SampleKind::kS32:
    case SampleKind::kF32:
      return 4;
    case SampleKind::kS64:
    case SampleKind::kF64:
      return 8;
  }
  return 1;
}

void convert_block(const DecodedBlock& b, std::vector<int16_t>& out) {
  // Tested before the casts below, where a negative count would become a huge unsigned size. Such
  // a block leaves `out` empty instead of holding the previous block's samples.
  if (b.frames <= 0 || b.channels <= 0) {
    out.clear();
    return;
  }
  out.resize(static_cast<std::size_t>(b.frames) * static_cast<std::size_t>(b.channels));
  switch (b.kind) {
    case SampleKind::kS16:
      return convert_typed<int16_t, convert_s16>(b, out.data());
    case SampleKind::kS32:
      return convert_typed<int32_t, convert_s32>(b, out.data());
    case SampleKind::kF32:
      return convert_typed<float, convert_f32>(b, out.data());
    default:
      break;
  }
  const std::size_t size = static_cast<std::size_t>(sample_size(b.kind));
  const std::size_t channels = static_cast<std::size_t>(b.channels);
  for (std::size_t i = 0; i < static_cast<std::size_t>(b.frames); ++i) {
    for (std::size_t c = 0; c < channels; ++c) {
      // For a 4-byte kind, frame 3 of channel 1 is at byte 12 of its own plane, or at byte (3 * 2
      // + 1) * 4 = 28 of interleaved stereo.
      const uint8_t* p =
          b.planar ? b.planes[c] + i * size : b.planes[0] + (i * channels + c) * size;
      out[i * channels + c] = convert_one(b.kind, p);
    }
  }
}

}  // namespace vedided::acoustid
