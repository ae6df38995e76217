// The analysis stages on their own, on synthetic signals with known results.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "acoustid/decimator.h"
#include "acoustid/fingerprint_builder.h"
#include "acoustid/frame_code.h"
#include "acoustid/sample_convert.h"
#include "common/digest.h"
#include "reference_fingerprint.h"
#include "test_support/digest.h"

namespace vedided::acoustid {
namespace {

// Exercises each step between stored samples and a fingerprint's digest separately: conversion to
// 16 bits, channel mean, block decimation, frame codes, the builder that takes pushed samples and
// returns codes, and the digest of those codes. Short cases use values that can be worked out by
// hand, while longer ones compare with the functions in `reference`. Where decimation is involved
// the reference gets the same blocks as the code under test, because block boundaries decide which
// frames are picked. Generated signals come from fixed arithmetic and fixed seeds, so a failing
// comparison repeats exactly.
TEST(SampleConvert, IntegerTable) {
  EXPECT_EQ(convert_u8(0), -32768);
  EXPECT_EQ(convert_u8(128), 0);
  // Eight-bit samples are centred and then scaled by 256, so the top value gives (255 - 128) * 256
  // = 32512 and never reaches 32767.
  EXPECT_EQ(convert_u8(255), 32512);
  EXPECT_EQ(convert_u16(0), -32768);
  EXPECT_EQ(convert_u16(65535), 32767);
  EXPECT_EQ(convert_u24(0), -32768);
  EXPECT_EQ(convert_u24(0x800000), 0);
  EXPECT_EQ(convert_u24(0xFFFFFF), 32767);
  EXPECT_EQ(convert_u24(0x7FFFFFFF), 32767);  // limited to 24 bits first
  EXPECT_EQ(convert_u32(0), -32768);
  EXPECT_EQ(convert_u32(0xFFFFFFFFu), 32767);
  EXPECT_EQ(convert_u32(0x80000000u), 0);
  EXPECT_EQ(convert_s8(-128), -32768);
  EXPECT_EQ(convert_s8(127), 32512);
  EXPECT_EQ(convert_s16(-32768), -32768);
  EXPECT_EQ(convert_s24(-1), -1);  // arithmetic shift rounds toward minus infinity
  EXPECT_EQ(convert_s24(-256), -1);
  // A shift by 8 takes -257 to -2, where a division by 256 would give -1. The neighbours -256 and
  // 255 fix the other side of each step.
  EXPECT_EQ(convert_s24(-257), -2);
  EXPECT_EQ(convert_s24(255), 0);
  EXPECT_EQ(convert_s24(8388607), 32767);
  EXPECT_EQ(convert_s24(-8388608), -32768);
  // Input beyond the 24-bit range is held at the nearest end. Without that, 100000000 >> 8 would
  // be 390625, which does not fit in int16_t.
  EXPECT_EQ(convert_s24(100000000), 32767);
  EXPECT_EQ(convert_s24(-100000000), -32768);
  EXPECT_EQ(convert_s32(-1), -1);
  // Only the upper 16 bits count: 65535 lies just below one output step and gives 0, while -1
  // above still gives -1.
  EXPECT_EQ(convert_s32(65535), 0);
  EXPECT_EQ(convert_s32(std::numeric_limits<int32_t>::min()), -32768);
  EXPECT_EQ(convert_s32(std::numeric_limits<int32_t>::max()), 32767);
  EXPECT_EQ(convert_s64(-1), -1);
  EXPECT_EQ(convert_s64(std::numeric_limits<int64_t>::max()), 32767);
}

// Floating-point samples are multiplied by 32768, cut toward zero and limited to the int16_t
// range. So -0.00004 becomes -1.31 and then -1, and -1.5 / 32768 also gives -1, unlike the integer
// kinds, whose shift rounds down. NaN gives 0, and the infinities give the two ends.
TEST(SampleConvert, FloatTable) {
  struct Case {
    double in;
    int16_t out;
  };
  const Case cases[] = {
      {0.0, 0},
      {1.0, 32767},
      {-1.0, -32768},
      {2.5, 32767},
      {-7.0, -32768},
      {0.5, 16384},
      {-0.00002, 0},
      {-0.00004, -1},
      {0.99999, 32767},
      {1.0 / 32768, 1},
      {-1.5 / 32768, -1},
      {std::nan(""), 0},
      {std::numeric_limits<double>::infinity(), 32767},
      {-std::numeric_limits<double>::infinity(), -32768},
  };
  // Both widths share one table, so a new row needs an input whose result stays the same after
  // rounding to float.
  for (const Case& c : cases) {
    EXPECT_EQ(convert_f64(c.in), c.out) << c.in;
    EXPECT_EQ(convert_f32(static_cast<float>(c.in)), c.out) << c.in;
  }
  // Scaling happens in the sample's own width: a float just under 1 lands on 32767 after
  // limiting, the double product 32767.67... truncates to 32767 too; below 1/32768 is 0.
  EXPECT_EQ(convert_f32(std::nextafter(1.0f, 0.0f)), 32767);
  EXPECT_EQ(convert_f64(0.9999 / 32768), 0);
}

TEST(SampleConvert, BlocksInterleavedAndPlanar) {
  const int16_t left[3] = {1, 2, 3};
  const int16_t right[3] = {-1, -2, -3};
  const uint8_t* planes[2] = {reinterpret_cast<const uint8_t*>(left),
                              reinterpret_cast<const uint8_t*>(right)};
  // The same vector receives all four conversions without being cleared, so the exact comparisons
  // also require convert_block to replace earlier contents instead of appending.
  std::vector<int16_t> out;
  // The fields are kind, planar, channels, frames and plane pointers. Here two planes of three
  // samples become three interleaved left-right pairs.
  convert_block({SampleKind::kS16, true, 2, 3, planes}, out);
  EXPECT_EQ(out, (std::vector<int16_t>{1, -1, 2, -2, 3, -3}));

  const float packed[4] = {0.5f, -0.5f, 1.5f, -0.25f};
  const uint8_t* one[1] = {reinterpret_cast<const uint8_t*>(packed)};
  // Interleaved data needs one pointer however many channels it has. The sample 1.5 is limited to
  // 32767, and -0.25 * 32768 gives -8192.
  convert_block({SampleKind::kF32, false, 2, 2, one}, out);
  EXPECT_EQ(out, (std::vector<int16_t>{16384, -16384, 32767, -8192}));

  const double dplanes0[2] = {0.25, -1.0};
  const double dplanes1[2] = {1.0, 0.0};
  const uint8_t* dp[2] = {reinterpret_cast<const uint8_t*>(dplanes0),
                          reinterpret_cast<const uint8_t*>(dplanes1)};
  // Output runs frame by frame across the planes: 0.25 and 1.0 form the first frame, -1.0 and 0.0
  // the second.
  convert_block({SampleKind::kF64, true, 2, 2, dp}, out);
  EXPECT_EQ(out, (std::vector<int16_t>{8192, 32767, -32768, 0}));

  const uint8_t u8[3] = {0, 128, 255};
  const uint8_t* up[1] = {u8};
  convert_block({SampleKind::kU8, false, 1, 3, up}, out);
  EXPECT_EQ(out, (std::vector<int16_t>{-32768, 0, 32512}));
}

// The mean is cut toward zero, so -3 / 2 gives -1 and not -2. The sum needs more than 16 bits: two
// samples of -32768 add up to -65536, and the three-channel case sums to 98300 before the division
// gives 32766.
TEST(ChannelMix, TruncatingMean) {
  const int16_t a[2] = {-3, 0};
  EXPECT_EQ(mix_frame(a, 2), -1);
  const int16_t b[2] = {3, 0};
  EXPECT_EQ(mix_frame(b, 2), 1);
  const int16_t c[2] = {-32768, -32768};
  EXPECT_EQ(mix_frame(c, 2), -32768);
  const int16_t d[3] = {32767, 32767, 32766};
  EXPECT_EQ(mix_frame(d, 3), 32766);
  const int16_t e[1] = {-5};
  EXPECT_EQ(mix_frame(e, 1), -5);
}

// Feeds the blocks one push at a time and gathers the mono samples in one vector, relying on push
// to append. The decimator is taken by reference, so whatever it keeps between blocks stays in
// effect for the whole sequence.
std::vector<int16_t> picked(BlockDecimator& decimator,
                            const std::vector<std::vector<int16_t>>& blocks) {
  std::vector<int16_t> mono;
  for (const auto& block : blocks) decimator.push(block, mono);
  return mono;
}

TEST(Decimator, StereoAt16kKeepsEveryFrameAsTruncatedMean) {
  BlockDecimator decimator(16000, 2);
  // The odd last sample of the block is not used.
  EXPECT_EQ(picked(decimator, {{-3, 0, 5, 6, -7, -8, 1}}), (std::vector<int16_t>{-1, 5, -7}));
}

TEST(Decimator, Block1152At44100YieldsPositionsByRepeatedAddition) {
  std::vector<int16_t> block(1152);
  // Each sample holds its own index, so a picked value shows directly which position it came from.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>(i);
  const double step = decimation_step(44100);
  EXPECT_EQ(step, 2.75625);
  BlockDecimator decimator(44100, 1);
  const std::vector<int16_t> mono = picked(decimator, {block, block});
  // One block gives 418 picks: 417 * 2.75625 is about 1149.36 and still inside, while the next
  // position, about 1152.11, is past the end. Two blocks therefore give 836.
  ASSERT_EQ(mono.size(), 836u);
  double p = 0.0;
  // The expected position grows by addition, not as i * step, because the two can round
  // differently and a difference next to a whole number would select another frame.
  for (std::size_t i = 0; i < 418; ++i, p += step) {
    EXPECT_EQ(mono[i], static_cast<int16_t>(std::floor(p))) << i;
  }
  EXPECT_EQ(mono[1], 2);
  EXPECT_EQ(mono[2], 5);
  EXPECT_EQ(mono[417], 1149);
  // The next block starts again at its own first frame.
  EXPECT_EQ(mono[418], 0);
  EXPECT_EQ(mono[419], 2);
}

// Every block is grouped on its own by the track's channel count: a mono block of a stereo track
// is averaged in pairs, and a sample left over at a block's end is not carried into the next.
TEST(Decimator, BlocksAreGroupedOnTheirOwn) {
  BlockDecimator decimator(16000, 2);
  // The six samples are taken as three pairs whose means are 15, -1.5 and 7.5, cut to 15, -1 and
  // 7.
  EXPECT_EQ(picked(decimator, {{10, 20, -3, 0, 7, 8}}), (std::vector<int16_t>{15, -1, 7}));
  // The leftover 100 is dropped. Had it been carried over, it would pair with 5 and give 52
  // instead of the 6 that comes from 5 and 7.
  EXPECT_EQ(picked(decimator, {{1, 3, 100}, {5, 7}}), (std::vector<int16_t>{2, 6}));
}

// The position restarts at 0.0 with every block as it comes, whatever its size, so the same
// stream cut into other blocks picks other samples.
TEST(Decimator, PositionRestartsWithEveryBlock) {
  std::vector<int16_t> stream(2 * 30000);
  for (std::size_t i = 0; i < stream.size(); ++i)
    stream[i] = static_cast<int16_t>(i * 7919 % 65536);
  struct Case {
    int rate;
    std::size_t frames;
  };
  // With one-frame blocks at 44100 Hz every block yields its position 0, so all 30000 frames are
  // kept instead of about 10884. At 8000 Hz the step is 0.5 and each frame is picked twice. Sizes
  // that do not divide 30000, such as 20000, leave a shorter last block.
  const Case cases[] = {{44100, 1},    {44100, 3},    {44100, 576},  {44100, 1151}, {44100, 1152},
                        {44100, 1153}, {44100, 2304}, {44100, 4096}, {44100, 4608}, {44100, 20000},
                        {22050, 2304}, {48000, 960},  {8000, 1000},  {11025, 4608}, {96000, 65}};
  for (const Case& c : cases) {
    const auto blocks = reference::blocks_of(stream, 2 * c.frames);
    BlockDecimator decimator(c.rate, 2);
    EXPECT_EQ(picked(decimator, blocks), reference::to_mono(blocks, 2, c.rate))
        << c.rate << " Hz, blocks of " << c.frames;
  }
  BlockDecimator in_4608(44100, 2);
  BlockDecimator in_1152(44100, 2);
  // Guards the meaning of the comparisons above: if the cutting made no difference, they could not
  // show that the position restarts.
  EXPECT_NE(picked(in_4608, reference::blocks_of(stream, 2 * 4608)),
            picked(in_1152, reference::blocks_of(stream, 2 * 1152)));
}

// Blocks that grow, shrink and grow again share one pick table: a long block after short ones
// picks as if it came first.
TEST(Decimator, BlockSizesInAnyOrder) {
  std::vector<int16_t> stream(3 * 40000);
  for (std::size_t i = 0; i < stream.size(); ++i)
    stream[i] = static_cast<int16_t>(i * 104729 % 65536);
  const std::size_t sizes[] = {7, 70000, 100, 1, 5000, 30000, 2, 12000};  // in frames
  // The rates cover steps below, at and above one: 12000 Hz gives 0.75 and repeats some frames,
  // 16000 Hz gives 1, and 192000 Hz gives 12.
  for (int rate : {44100, 12000, 16000, 192000}) {
    std::vector<std::vector<int16_t>> blocks;
    std::size_t at = 0;
    for (std::size_t i = 0; at < stream.size(); ++i) {
      // Cutting to what is left keeps the end iterator inside the stream. Both values are
      // multiples of 3, so a shortened block still holds whole frames.
      const std::size_t n = std::min(3 * sizes[i % std::size(sizes)], stream.size() - at);
      blocks.emplace_back(stream.begin() + static_cast<long>(at),
                          stream.begin() + static_cast<long>(at + n));
      at += n;
    }
    BlockDecimator decimator(rate, 3);
    EXPECT_EQ(picked(decimator, blocks), reference::to_mono(blocks, 3, rate)) << rate;
  }
}

// Stored bytes of `count` samples of one kind: random values, the extremes, and for floating-point
// kinds values beyond ±1, infinities and NaN.
std::vector<uint8_t> raw_samples(SampleKind kind, std::size_t count, uint32_t seed) {
  const std::size_t size = static_cast<std::size_t>(sample_size(kind));
  std::vector<uint8_t> out(count * size);
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i < count; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    uint8_t* p = out.data() + i * size;
    // The upper 53 bits divided by 2^53 give a value in [0, 1), which is stretched to [-1.5, 1.5)
    // so that some samples need limiting.
    const double real = static_cast<double>(x >> 11) / 9007199254740992.0 * 3.0 - 1.5;
    const double specials[] = {std::nan(""),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               1.0,
                               -1.0,
                               0.99999};
    // Indices 5, 58, 111 and so on take the special values in turn, so a block needs at least 271
    // samples to contain all six.
    const double value = i % 53 == 5 ? specials[(i / 53) % 6] : real;
    if (kind == SampleKind::kF32) {
      const float f = static_cast<float>(value);
      std::memcpy(p, &f, 4);
    } else if (kind == SampleKind::kF64) {
      std::memcpy(p, &value, 8);
    } else {
      // All ones is the highest value of an unsigned kind but -1 for a signed one. Other samples
      // drop the lowest seven bits of the sequence, since the low bits of such a generator repeat
      // after short periods.
      const uint64_t bits = i % 41 == 3 ? ~0ull : (i % 41 == 4 ? 0ull : x >> 7);
      std::memcpy(p, &bits, size);  // little-endian: the low bytes
    }
  }
  return out;
}

// A decoded block hands its own sample format to the decimator, which converts and mixes only the
// frames it picks. The mono signal must be that of converting every sample and picking from each
// converted block, for every format and layout, also when the decoded channel count differs from
// the track's.
TEST(Decimator, DecodedBlocksGiveThePicksOfTheConvertedStream) {
  struct Case {
    const char* name;
    SampleKind kind;
    bool planar;
    int channels;        // of the decoded blocks
    int track_channels;  // declared, groups the stream
    int rate;
    bool varying;  // every third block has one channel
  };
  std::vector<Case> cases;
  const SampleKind kinds[] = {SampleKind::kU8,  SampleKind::kU16, SampleKind::kU24,
                              SampleKind::kU32, SampleKind::kS8,  SampleKind::kS16,
                              SampleKind::kS24, SampleKind::kS32, SampleKind::kS64,
                              SampleKind::kF32, SampleKind::kF64};
  for (SampleKind kind : kinds) {
    cases.push_back({"stereo interleaved", kind, false, 2, 2, 44100, false});
    cases.push_back({"stereo planar", kind, true, 2, 2, 44100, false});
  }
  cases.push_back({"f32 mono planar 48k", SampleKind::kF32, true, 1, 1, 48000, false});
  cases.push_back({"f64 mono 8k (picked twice)", SampleKind::kF64, false, 1, 1, 8000, false});
  cases.push_back({"f32 six planar 96k", SampleKind::kF32, true, 6, 6, 96000, false});
  cases.push_back({"s16 three interleaved 22k", SampleKind::kS16, false, 3, 3, 22050, false});
  cases.push_back({"s16 planar 11k", SampleKind::kS16, true, 2, 2, 11025, false});
  cases.push_back({"s16 mono data, stereo track", SampleKind::kS16, false, 1, 2, 44100, false});
  // With a declared count of 1 every interleaved sample counts as a frame, so the step of 2 at
  // 32000 Hz lands on the first channel each time.
  cases.push_back({"f32 stereo data, mono track", SampleKind::kF32, true, 2, 1, 32000, false});
  cases.push_back({"s32 channels change", SampleKind::kS32, true, 2, 2, 48000, true});
  cases.push_back({"f32 channels change", SampleKind::kF32, false, 2, 2, 44100, true});

  const int sizes[] = {1, 7, 1152, 4096, 333, 2000, 1151, 2304, 5, 4608, 3000};
  for (const Case& c : cases) {
    BlockDecimator decimator(c.rate, c.track_channels);
    std::vector<int16_t> mono;
    std::vector<std::vector<int16_t>> converted;
    const std::size_t size = static_cast<std::size_t>(sample_size(c.kind));
    // Going through the 11 sizes twice shifts them against the three-block channel cycle: the size
    // 7 comes as block 1, with one channel in the varying cases, and again as block 12, with two.
    for (std::size_t b = 0; b < 2 * std::size(sizes); ++b) {
      const int frames = sizes[b % std::size(sizes)];
      const int channels = c.varying && b % 3 == 1 ? 1 : c.channels;
      const auto raw = raw_samples(c.kind, static_cast<std::size_t>(frames * channels),
                                   static_cast<uint32_t>(b + 1));
      // Planar channels lie one after another in raw, so channel ch begins ch * frames samples in.
      // Interleaved data gets a single pointer to the start.
      std::vector<const uint8_t*> planes;
      for (int ch = 0; ch < (c.planar ? channels : 1); ++ch) {
        planes.push_back(raw.data() + static_cast<std::size_t>(ch * frames) * size);
      }
      // The block is given pointers into planes and raw, so both must stay alive until the push
      // and the conversion below are done.
      const DecodedBlock block{c.kind, c.planar, channels, frames, planes.data()};
      decimator.push(block, mono);
      // Each block is converted into a vector of its own because the reference needs the
      // boundaries to restart its position.
      convert_block(block, converted.emplace_back());
    }
    EXPECT_EQ(mono, reference::to_mono(converted, c.track_channels, c.rate))
        << c.name << " kind " << static_cast<int>(c.kind);
  }
}

TEST(FrameCode, WindowAndBands) {
  const auto& w = hann_window();
  EXPECT_EQ(w[0], 0.0);
  EXPECT_EQ(w[1024], 1.0);
  EXPECT_DOUBLE_EQ(w[512], 0.5);
  EXPECT_DOUBLE_EQ(w[1], w[2047]);  // periodic: symmetric around 1024, not 1023.5
  const auto& c = band_coefficients();
  // Band 0 is centred between 300 Hz and the next edge, band 15 just below 8000 Hz.
  const double e1 = 300.0 * std::pow(8000.0 / 300.0, 1.0 / 16);
  EXPECT_NEAR(c[0], 2 * std::cos((300.0 + e1) / 2 * 6.283185307179586 / 16000), 1e-12);
  // The coefficient is twice the cosine of the centre's angle per sample, and cosine falls between
  // 0 and half the sample rate, so falling coefficients mean rising centres.
  for (std::size_t b = 1; b < kBandCount; ++b) EXPECT_LT(c[b], c[b - 1]);
}

TEST(FrameCode, SilenceIsZero) {
  std::vector<int16_t> silence(kFrameLength, 0);
  EXPECT_EQ(frame_code(silence.data()), 0u);
}

TEST(FrameCode, ToneAtABandCentreRaisesThatBandOverItsNeighbours) {
  const auto& c = band_coefficients();
  for (std::size_t band : {1u, 5u, 8u, 14u}) {
    // Solves the coefficient 2 * cos(2 * pi * f / 16000) for f, so the tone sits exactly on the
    // band's centre. Bands 1 to 14 are the ones with a neighbour on both sides, which the two bit
    // checks below need.
    const double f = std::acos(c[band] / 2) * 16000 / 6.283185307179586;
    std::vector<int16_t> tone(kFrameLength);
    for (std::size_t k = 0; k < tone.size(); ++k) {
      tone[k] =
          static_cast<int16_t>(std::lround(20000 * std::sin(6.283185307179586 * f * k / 16000)));
    }
    const uint32_t code = frame_code(tone.data());
    EXPECT_TRUE(code & (1u << (band - 1))) << band;  // E(band) > E(band - 1)
    EXPECT_FALSE(code & (1u << band)) << band;       // E(band + 1) < E(band)
    // Sixteen bands have fifteen neighbouring pairs, so only bits 0 to 14 can be set.
    EXPECT_EQ(code >> 15, 0u);
  }
}

// Forty frames of a swept tone with noise and full-scale stretches, and the plain reference's
// codes for them.
struct PathSignal {
  static constexpr std::size_t kFrames = 40;
  std::vector<int16_t> mono;
  std::vector<uint32_t> expected;

  // The length holds exactly 40 overlapping frames: 39 * 1024 + 2048 = 41984 samples.
  PathSignal() : mono((kFrames - 1) * kFrameHop + kFrameLength) {
    uint32_t x = 7;
    for (std::size_t i = 0; i < mono.size(); ++i) {
      x = x * 1664525u + 1013904223u;
      const double t = static_cast<double>(i) / 16000;
      const double tone = 9000 * std::sin(6.283185307179586 * (300 + 200 * t) * t * 20) +
                          6000 * std::sin(6.283185307179586 * 3100 * t);
      // The tones reach at most 15000 and the noise lies between -1500 and 1499, so the sum fits
      // in int16_t.
      mono[i] = static_cast<int16_t>(tone) + static_cast<int16_t>((x >> 20) % 3000) - 1500;
      if (i / 700 % 9 == 4) mono[i] = i % 2 == 0 ? 32767 : -32768;  // full-scale stretches
    }
    // Must come after the loop, since the codes are computed from the finished samples.
    expected = reference::codes(mono);
  }
};

struct NamedPath {
  GoertzelPath path;
  // GoogleTest accepts only letters, digits and underscores here, so the hyphenated AVX-512 needs
  // a separate spelling for messages.
  const char* test_name;
  const char* name;
};

class FrameCodePath : public ::testing::TestWithParam<NamedPath> {};

// Every instruction-set path of the recurrences gives the plain reference's codes, for group
// sizes that leave every kind of remainder and for frames that do not start the signal. A path
// this processor lacks is reported as skipped.
TEST_P(FrameCodePath, GivesTheReferenceCodes) {
  const PathSignal s;
  ASSERT_EQ(s.expected.size(), PathSignal::kFrames);
  uint32_t probe = 0;
  // A one-frame call finds out whether the path can run: false means skip, and after that a false
  // result in the loops is a failure.
  if (!frame_codes_on(GetParam().path, s.mono.data(), 1, &probe)) {
    GTEST_SKIP() << "this processor has no " << GetParam().name << " path";
  }
  for (std::size_t start : {0u, 5u}) {
    // Starting at frame 5, a count of 35 ends exactly at the last of the 40 frames, so larger
    // values would read past the expected codes.
    for (std::size_t count : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 13u, 35u}) {
      std::vector<uint32_t> codes(count);
      ASSERT_TRUE(
          frame_codes_on(GetParam().path, s.mono.data() + start * kFrameHop, count, codes.data()));
      const auto from = s.expected.begin() + static_cast<long>(start);
      EXPECT_EQ(codes, std::vector<uint32_t>(from, from + static_cast<long>(count)))
          << count << " frames from " << start;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FrameCode, FrameCodePath,
                         ::testing::Values(NamedPath{GoertzelPath::kPortable, "Portable",
                                                     "portable"},
                                           NamedPath{GoertzelPath::kAvx2, "Avx2", "AVX2"},
                                           NamedPath{GoertzelPath::kAvx512, "Avx512", "AVX-512"}),
                         [](const auto& info) { return std::string(info.param.test_name); });

TEST(FrameCode, TheChosenPathGivesTheReferenceCodes) {
  const PathSignal s;
  std::vector<uint32_t> codes(PathSignal::kFrames);
  // No path is named here, so this covers whichever one frame_codes selects on the running
  // processor.
  frame_codes(s.mono.data(), PathSignal::kFrames, codes.data());
  EXPECT_EQ(codes, s.expected);
}

TEST(FrameCode, EnergyComparisonIsStrictAndNanIsFalse) {
  std::array<double, kBandCount> e{};
  EXPECT_EQ(code_from_energies(e), 0u);
  // With energies rising from band to band all fifteen comparisons hold, which gives 0x7FFF.
  for (std::size_t b = 0; b < kBandCount; ++b) e[b] = static_cast<double>(b);
  EXPECT_EQ(code_from_energies(e), 0x7FFFu);
  // Band 3 takes part in two comparisons, with band 2 for bit 2 and with band 4 for bit 3, so a
  // NaN there clears both.
  e[3] = std::nan("");
  EXPECT_EQ(code_from_energies(e), 0x7FFFu & ~(1u << 2) & ~(1u << 3));
}

TEST(FingerprintBuilder, FrameCountsAtTheEdges) {
  struct Case {
    std::size_t samples;
    int codes;  // -1: "audio too short", -2: "no audio data decoded"
  };
  // A frame needs 2048 samples and each further one 1024 more, so 3071 samples still give one code
  // and 10240 give (10240 - 2048) / 1024 + 1 = 9. Any input shorter than a frame is an error, with
  // its own message when nothing arrived.
  const Case cases[] = {{0, -2}, {1, -1}, {2047, -1}, {2048, 1}, {3071, 1}, {3072, 2}, {10240, 9}};
  for (const Case& c : cases) {
    FingerprintBuilder builder(16000, 1);
    std::vector<int16_t> silence(c.samples, 0);
    builder.push(silence);
    auto codes = builder.finish();
    if (c.codes == -2) {
      ASSERT_FALSE(codes.ok());
      EXPECT_EQ(codes.error(), "no audio data decoded");
    } else if (c.codes == -1) {
      ASSERT_FALSE(codes.ok());
      EXPECT_EQ(codes.error(), "audio too short");
    } else {
      ASSERT_TRUE(codes.ok()) << c.samples;
      EXPECT_EQ(codes.value(), std::vector<uint32_t>(static_cast<std::size_t>(c.codes), 0u));
    }
  }
}

TEST(FingerprintBuilder, SilenceIdIsDigestOfZeroWords) {
  FingerprintBuilder builder(16000, 2);
  std::vector<int16_t> silence(2 * 16000, 0);
  builder.push(silence);
  auto codes = builder.finish();
  ASSERT_TRUE(codes.ok());
  ASSERT_EQ(codes.value().size(), 14u);  // (16000 - 2048) / 1024 + 1
  // Each code contributes four bytes, so 14 zero codes are hashed as 56 zero bytes.
  EXPECT_EQ(codes_digest(codes.value()), test_support::sha256_hex(std::string(14 * 4, '\0')));
}

TEST(FingerprintBuilder, StreamingMatchesWholeSignalReference) {
  struct Case {
    int rate;
    int channels;
    std::size_t frames;
    std::size_t piece;
  };
  // The piece length counts samples, not frames. With 333 samples of stereo or 1000 of six
  // channels, a push ends inside a frame and its leftover samples must be dropped as the reference
  // drops them.
  const Case cases[] = {{44100, 2, 200000, 1152}, {48000, 1, 100000, 4096},
                        {22050, 6, 50000, 1000},  {8000, 2, 30000, 333},
                        {16000, 2, 40000, 2048},  {96000, 2, 300000, 4608}};
  for (const Case& c : cases) {
    std::vector<int16_t> pcm(c.frames * c.channels);
    uint32_t x = 12345;
    for (std::size_t i = 0; i < pcm.size(); ++i) {
      x = x * 1103515245u + 12345u;
      // The integer division gives all channels of a frame the same time, so they carry the same
      // tone and differ only in noise.
      const double t = static_cast<double>(i / c.channels) / c.rate;
      pcm[i] = static_cast<int16_t>(8000 * std::sin(6.2831853 * (400 + 3000 * t) * t) +
                                    static_cast<int>((x >> 16) % 2000) - 1000);
    }
    FingerprintBuilder builder(c.rate, c.channels);
    for (std::size_t at = 0; at < pcm.size(); at += c.piece) {
      builder.push(std::span<const int16_t>(pcm).subspan(at, std::min(c.piece, pcm.size() - at)));
    }
    auto codes = builder.finish();
    ASSERT_TRUE(codes.ok());
    const auto expected = reference::codes(
        reference::to_mono(reference::blocks_of(pcm, c.piece), c.channels, c.rate));
    EXPECT_EQ(codes.value(), expected) << c.rate << " Hz";
    EXPECT_EQ(codes_digest(codes.value()), reference::id_of(expected));
    // Collects every bit that occurs, so that two all-zero results cannot pass as agreement.
    uint32_t seen = 0;
    for (uint32_t code : codes.value()) seen |= code;
    EXPECT_NE(seen, 0u);  // the signal really exercises the bands
    EXPECT_EQ(seen >> 15, 0u);
  }
}

TEST(CodesDigest, LittleEndianWords) {
  const std::vector<uint32_t> codes = {1, 0x7FFF, 0x1234};
  // The explicit length of 12 is needed because the literal contains zero bytes, at which a plain
  // string constructor would stop.
  EXPECT_EQ(codes_digest(codes), test_support::sha256_hex(std::string(
                                     "\x01\x00\x00\x00\xff\x7f\x00\x00\x34\x12\x00\x00", 12)));
  // Many codes cross the digest's internal buffer.
  std::vector<uint32_t> many(5000);
  std::string bytes;
  for (std::size_t i = 0; i < many.size(); ++i) {
    // The remainder keeps each value within the 15 bits a frame code uses. The 5000 codes amount
    // to 20000 bytes.
    many[i] = static_cast<uint32_t>(i * 37 % 32768);
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>((many[i] >> (8 * k)) & 0xff));
  }
  EXPECT_EQ(codes_digest(many), test_support::sha256_hex(bytes));
}

}  // namespace
}  // namespace vedided::acoustid
