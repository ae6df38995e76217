// compute_acoust_id and the command body on real files written into a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "acoustid/acoust_id.h"
#include "reference_fingerprint.h"
#include "test_audio.h"
#include "test_support/temp_dir.h"

namespace vedided::acoustid {
namespace {

namespace fs = std::filesystem;
using reference::Stored;
using test_audio::make_signal;
using test_support::TempDir;

std::string golden_id(const test_audio::Signal& s) {
  return reference::id_of(
      reference::codes(reference::to_mono(test_audio::pcm16(s), s.channels, s.rate, 1152)));
}

struct WavCase {
  const char* name;
  Stored format;
  int channels;
  int rate;
  std::size_t frames;
};

class WavIds : public ::testing::TestWithParam<WavCase> {};

TEST_P(WavIds, MatchTheReference) {
  const WavCase& c = GetParam();
  TempDir dir;
  const auto signal = make_signal(c.format, c.channels, c.rate, c.frames);
  const fs::path path = dir.path() / "track.wav";
  test_audio::write_file(path, test_audio::wav_bytes(signal));

  auto result = compute_acoust_id(path);
  ASSERT_TRUE(result.ok()) << result.error();
  const auto expected_codes =
      reference::codes(reference::to_mono(test_audio::pcm16(signal), c.channels, c.rate, 1152));
  EXPECT_EQ(result->codes, expected_codes);
  EXPECT_EQ(result->id, golden_id(signal));
  EXPECT_EQ(result->duration, static_cast<double>(c.frames) / c.rate);
}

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
  const Case cases[] = {{2047, 0}, {2048, 1}, {3071, 1}, {3072, 2}};
  TempDir dir;
  for (const Case& c : cases) {
    const fs::path path = dir.path() / ("n" + std::to_string(c.frames) + ".wav");
    test_audio::write_file(path,
                           test_audio::wav_bytes(make_signal(Stored::kS16, 1, 16000, c.frames)));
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
  test_audio::Signal s{Stored::kS16, 2, 44100, 44100, {}, std::vector<int64_t>(88200, 0)};
  const fs::path path = dir.path() / "silence.wav";
  test_audio::write_file(path, test_audio::wav_bytes(s));
  auto result = compute_acoust_id(path);
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_FALSE(result->codes.empty());
  EXPECT_EQ(result->codes, std::vector<uint32_t>(result->codes.size(), 0u));
  EXPECT_EQ(result->id, sha256_hex(std::string(result->codes.size() * 4, '\0')));
}

// Lossless FLAC holds the WAV's samples, so it gives the WAV's id and the reference's.
TEST(FileIds, FlacMatchesTheReferenceAndItsWav) {
  if (!test_audio::have_tool("flac")) GTEST_SKIP() << "flac not installed";
  TempDir dir;
  struct Case {
    Stored format;
    int channels;
    int rate;
    const char* options;
  };
  const Case cases[] = {{Stored::kS16, 2, 44100, "--blocksize=4096"},
                        {Stored::kS16, 1, 48000, "--blocksize=1152"},
                        {Stored::kS24, 2, 96000, "--blocksize=4608"}};
  for (const Case& c : cases) {
    const auto signal = make_signal(c.format, c.channels, c.rate, 3 * c.rate, 7);
    const fs::path wav = dir.path() / "in.wav";
    const fs::path flac = dir.path() / "out.flac";
    test_audio::write_file(wav, test_audio::wav_bytes(signal));
    ASSERT_TRUE(test_audio::run("flac -s -f " + std::string(c.options) + " -o '" + flac.string() +
                                "' '" + wav.string() + "'"));
    auto from_flac = compute_acoust_id(flac);
    auto from_wav = compute_acoust_id(wav);
    ASSERT_TRUE(from_flac.ok()) << from_flac.error();
    ASSERT_TRUE(from_wav.ok()) << from_wav.error();
    EXPECT_EQ(from_flac->id, golden_id(signal)) << c.rate;
    EXPECT_EQ(from_flac->id, from_wav->id);
    EXPECT_EQ(from_flac->duration, 3.0);
  }
}

struct LossyCase {
  const char* name;
  const char* file;
  const char* encoder;
  bool declares_length;
};

class LossyIds : public ::testing::TestWithParam<LossyCase> {};

// Same file, same id: repeated, from many threads at once, and for a byte-identical copy.
TEST_P(LossyIds, DeterministicAcrossRunsThreadsAndCopies) {
  if (!test_audio::have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  const LossyCase& c = GetParam();
  TempDir dir;
  const fs::path wav = dir.path() / "in.wav";
  test_audio::write_file(wav,
                         test_audio::wav_bytes(make_signal(Stored::kS16, 2, 44100, 4 * 44100, 3)));
  const fs::path file = dir.path() / c.file;
  ASSERT_TRUE(test_audio::run("ffmpeg -nostdin -loglevel error -y -i '" + wav.string() + "' " +
                              c.encoder + " '" + file.string() + "'"));
  const fs::path copy = dir.path() / ("copy-" + std::string(c.file));
  fs::copy_file(file, copy);

  auto first = compute_acoust_id(file);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->id.size(), 64u);
  EXPECT_GT(first->codes.size(), 50u);
  if (c.declares_length) {
    EXPECT_NEAR(first->duration, 4.0, 0.2);
  } else {
    EXPECT_EQ(first->duration, 0.0);
  }
  uint32_t seen = 0;
  for (uint32_t code : first->codes) seen |= code;
  EXPECT_NE(seen, 0u);

  std::vector<std::future<Result<AcoustIdResult>>> runs;
  for (int i = 0; i < 8; ++i) {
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

INSTANTIATE_TEST_SUITE_P(
    Formats, LossyIds,
    ::testing::Values(LossyCase{"mp3", "t.mp3", "-c:a libmp3lame -b:a 128k", true},
                      LossyCase{"m4a", "t.m4a", "-c:a aac -b:a 128k", true},
                      LossyCase{"aac", "t.aac", "-c:a aac -b:a 128k -f adts", false},
                      LossyCase{"ogg", "t.ogg", "-c:a libvorbis -q:a 4", true},
                      LossyCase{"opus", "t.opus", "-c:a libopus -b:a 96k", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vedided::acoustid
