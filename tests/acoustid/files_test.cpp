// compute_acoust_id on real files: WAV files written into a temporary folder and the committed
// FLAC and lossy fixtures.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "acoustid/acoust_id.h"
#include "common/digest.h"
#include "reference_fingerprint.h"
#include "test_audio.h"
#include "test_support/digest.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace vedided::acoustid {
namespace {

namespace fs = std::filesystem;
using reference::Stored;
using test_audio::make_signal;
using test_support::TempDir;

// Flattens the blocks in order. The block bounds are lost, so the result serves to compare samples
// but not to compute codes, which depend on those bounds.
std::vector<int16_t> joined(const std::vector<std::vector<int16_t>>& blocks) {
  std::vector<int16_t> out;
  for (const auto& block : blocks) out.insert(out.end(), block.begin(), block.end());
  return out;
}

struct WavCase {
  const char* name;
  Stored format;
  int channels;
  int rate;
  std::size_t frames;
};

// Each case writes a WAV in one stored format and checks its id against the plain reference
// implementation.
class WavIds : public ::testing::TestWithParam<WavCase> {};

TEST_P(WavIds, MatchTheReference) {
  const WavCase& c = GetParam();
  TempDir dir;
  const auto signal = make_signal(c.format, c.channels, c.rate, c.frames);
  const fs::path path = dir.path() / "track.wav";
  test_support::put(path, test_audio::wav_bytes(signal));

  // The decoder hands over the stored samples; the picking restarts with each of its blocks.
  const test_audio::DecodedStream decoded = test_audio::decoded_stream(path);
  // The reference below is computed from the decoded blocks, so they must first be shown to hold
  // the written signal; otherwise a decoding error would reach both sides and go unnoticed.
  ASSERT_EQ(joined(decoded.blocks), test_audio::pcm16(signal));

  auto result = compute_acoust_id(path);
  ASSERT_TRUE(result.ok()) << result.error();
  // The reference takes the decoder's blocks and not the joined signal, because its picking
  // position returns to 0 at each block.
  EXPECT_EQ(result->codes,
            reference::codes(reference::to_mono(decoded.blocks, c.channels, c.rate)));
  EXPECT_EQ(result->id, test_audio::reference_id(decoded));
  EXPECT_EQ(result->duration, static_cast<double>(c.frames) / c.rate);
}

// The rates cover each direction of resampling: 8000 Hz has step 0.5 and picks each frame twice,
// 16000 Hz has step 1, and 96000 Hz has step 6 and takes every sixth frame. The name becomes part
// of the test's name, so it must be unique and use letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, WavIds,
                         ::testing::Values(WavCase{"u8_mono_8k", Stored::kU8, 1, 8000, 24000},
                                           WavCase{"s16_stereo_44k", Stored::kS16, 2, 44100,
                                                   100000},
                                           WavCase{"s16_mono_16k", Stored::kS16, 1, 16000, 40000},
                                           WavCase{"s24_stereo_48k", Stored::kS24, 2, 48000, 96000},
                                           WavCase{"s32_mono_22k", Stored::kS32, 1, 22050, 50000},
                                           WavCase{"f32_stereo_44k", Stored::kF32, 2, 44100, 90000},
                                           WavCase{"f64_stereo_32k", Stored::kF64, 2, 32000, 64000},
                                           WavCase{"s16_six_96k", Stored::kS16, 6, 96000, 150000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileIds, FrameCountEdgesAt16kMono) {
  struct Case {
    std::size_t frames;
    std::size_t codes;  // 0: "audio too short"
  };
  // At 16000 Hz mono the step is 1, so frames equal mono samples and n of them give (n - 2048) /
  // 1024 + 1 codes in whole numbers. 3071 leaves 1023 / 1024 = 0, so one code; 3072 completes the
  // second window.
  const Case cases[] = {{2047, 0}, {2048, 1}, {3071, 1}, {3072, 2}};
  TempDir dir;
  for (const Case& c : cases) {
    const fs::path path = dir.path() / ("n" + std::to_string(c.frames) + ".wav");
    test_support::put(path, test_audio::wav_bytes(make_signal(Stored::kS16, 1, 16000, c.frames)));
    auto result = compute_acoust_id(path);
    if (c.codes == 0) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), "audio too short");
    } else {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(result->codes.size(), c.codes);
    }
  }
}

TEST(FileIds, SilenceGivesZeroCodes) {
  TempDir dir;
  // 44100 frames of two channels need 88200 stored zeros.
  test_audio::Signal s{Stored::kS16, 2, 44100, 44100, {}, std::vector<int64_t>(88200, 0)};
  const fs::path path = dir.path() / "silence.wav";
  test_support::put(path, test_audio::wav_bytes(s));
  auto result = compute_acoust_id(path);
  ASSERT_TRUE(result.ok()) << result.error();
  // Without this check, an empty list would equal the empty expectation built from its own size.
  ASSERT_FALSE(result->codes.empty());
  // A code bit is set when a band's energy is strictly greater than that of the band below. In
  // silence all energies are 0, so no bit is set.
  EXPECT_EQ(result->codes, std::vector<uint32_t>(result->codes.size(), 0u));
  // The id is the SHA-256 of the codes at four bytes each, here all zero bytes.
  EXPECT_EQ(result->id, test_support::sha256_hex(std::string(result->codes.size() * 4, '\0')));
}

// FLAC decodes in the blocks it was encoded with; the id follows them. The samples are checked
// against the MD5 that the encoder stored, so the reference sees the true signal.
TEST(FileIds, FlacFollowsItsEncodedBlocks) {
  struct Case {
    const char* file;
    int rate;
    int channels;
    std::size_t block_frames;
  };
  const Case cases[] = {{"blocks4608.flac", 44100, 2, 4608}, {"blocks2304.flac", 22050, 1, 2304}};
  for (const Case& c : cases) {
    const fs::path path = test_audio::fixture(c.file);
    const test_audio::DecodedStream decoded = test_audio::decoded_stream(path);
    ASSERT_EQ(decoded.rate, c.rate) << c.file;
    ASSERT_EQ(decoded.channels, c.channels) << c.file;
    ASSERT_GT(decoded.blocks.size(), 2u) << c.file;
    // The last block is left out because it may be shorter. Writing the bound as b + 1 also keeps
    // it from wrapping around if there were no blocks.
    for (std::size_t b = 0; b + 1 < decoded.blocks.size(); ++b) {
      // Blocks hold interleaved samples, so 4608 stereo frames make 9216 entries.
      ASSERT_EQ(decoded.blocks[b].size(), c.block_frames * c.channels) << c.file << " block " << b;
    }
    const std::vector<int16_t> samples = joined(decoded.blocks);
    std::string bytes;
    // FLAC's checksum covers the interleaved samples as signed little-endian values, two bytes
    // each at this depth. The cast keeps the bits of negative samples.
    for (int16_t v : samples) test_audio::put(bytes, static_cast<uint16_t>(v), 2);
    const std::string file = test_support::slurp(path);
    ASSERT_GT(file.size(), 42u);
    std::string stored_md5;
    // A FLAC file starts with a 4-byte marker, a 4-byte block header and the 34-byte STREAMINFO
    // block, 42 bytes together. The MD5 is the last 16 of them, at offsets 26 to 41.
    for (std::size_t i = 26; i < 42; ++i) {
      static const char kHex[] = "0123456789abcdef";
      // As a plain char, a byte of 0x80 or more could be negative and the shift below would index
      // outside the digit table.
      const auto byte = static_cast<unsigned char>(file[i]);
      stored_md5 += kHex[byte >> 4];
      stored_md5 += kHex[byte & 15];
    }
    ASSERT_EQ(md5_hex(bytes), stored_md5) << c.file;

    auto result = compute_acoust_id(path);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->codes,
              reference::codes(reference::to_mono(decoded.blocks, c.channels, c.rate)))
        << c.file;
    EXPECT_EQ(result->id, test_audio::reference_id(decoded)) << c.file;
    EXPECT_EQ(result->duration, static_cast<double>(samples.size() / c.channels) / c.rate);
    // The same samples picked in 1152-frame blocks give other codes: the blocks are part of the id.
    const auto other = reference::codes(reference::to_mono(
        reference::blocks_of(samples, 1152 * static_cast<std::size_t>(c.channels)), c.channels,
        c.rate));
    // At 44100 Hz the step is 2.75625, so 418 picks reach position 1152.1125. A 4608-frame block
    // carries the 0.1125 on, while a new 1152-frame block drops it, and later picks drift onto
    // different frames.
    EXPECT_NE(result->codes, other) << c.file;
  }
}

struct LossyCase {
  const char* name;
  const char* file;
  // False where the file gives no length; the duration is then reported as 0.0 although decoding
  // works.
  bool declares_length;
};

class LossyIds : public ::testing::TestWithParam<LossyCase> {};

// The codes follow the decoder's own blocks (fixed for MP3, AAC and Opus, varying for Vorbis), and
// the same file gives the same id: repeated, from many threads at once, and for a copy.
TEST_P(LossyIds, FollowDecodedBlocksAndRepeat) {
  const LossyCase& c = GetParam();
  TempDir dir;
  const fs::path file = test_audio::fixture(c.file);
  const fs::path copy = dir.path() / c.file;
  // The copy has the same bytes at another path, so equal ids show that the location plays no
  // part.
  fs::copy_file(file, copy);

  auto first = compute_acoust_id(file);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->id.size(), 64u);
  // 1.5 s is about 24000 mono samples, or 22 codes; the bound leaves room for differences between
  // codecs.
  EXPECT_GT(first->codes.size(), 15u);
  EXPECT_EQ(first->id, test_audio::reference_id(test_audio::decoded_stream(file)));
  if (c.declares_length) {
    // The tolerance leaves room for codec delay and padding counted in the declared length.
    EXPECT_NEAR(first->duration, 1.5, 0.1);
  } else {
    EXPECT_EQ(first->duration, 0.0);
  }
  // Collects the bits set in any code. Zero would mean that the signal decoded as silence, which
  // repeated runs would reproduce just as faithfully.
  uint32_t seen = 0;
  for (uint32_t code : first->codes) seen |= code;
  EXPECT_NE(seen, 0u);

  // Declared after `file` and `copy`, so it is destroyed before them. Futures from std::async wait
  // for their task on destruction, so the references captured below stay valid even when an ASSERT
  // returns early.
  std::vector<std::future<Result<AcoustIdResult>>> runs;
  for (int i = 0; i < 8; ++i) {
    // The async policy starts each run on its own thread instead of deferring it to get(), so the
    // runs can overlap. `i` is captured by value because the loop goes on changing it.
    runs.push_back(std::async(std::launch::async,
                              [&, i] { return compute_acoust_id(i % 2 == 0 ? file : copy); }));
  }
  for (auto& run : runs) {
    auto r = run.get();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->id, first->id);
    EXPECT_EQ(r->codes, first->codes);
    EXPECT_EQ(r->duration, first->duration);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, LossyIds,
                         ::testing::Values(LossyCase{"mp3", "glide.mp3", true},
                                           LossyCase{"m4a", "glide.m4a", true},
                                           LossyCase{"aac", "glide.aac", false},
                                           LossyCase{"ogg", "glide.ogg", true},
                                           LossyCase{"opus", "glide.opus", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vedided::acoustid
