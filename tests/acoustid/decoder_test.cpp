// The decoder stage: what reaches the analysis, and what the probe refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "acoustid/acoust_id.h"
#include "acoustid/audio_decoder.h"
#include "test_audio.h"
#include "test_support/files.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace vedided::acoustid {
namespace {

namespace fs = std::filesystem;
using reference::Stored;
using test_audio::make_signal;
using test_support::TempDir;

// Searching backwards from position 0 can match at index 0 alone, so the rest of the text is not
// scanned. An empty prefix matches any text.
bool starts_with(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// Encoder delay and padding stay in the decoded stream: the decoder hands over whole codec frames.
TEST(AudioDecoder, KeepsEncoderDelayAndPadding) {
  struct Case {
    const char* file;
    int rate;
    // Sample frames in one codec frame: a decoder that trims delay or padding would usually leave
    // a count that is not a multiple of this.
    uint64_t frame;
  };
  const Case cases[] = {
      {"glide.mp3", 44100, 1152}, {"glide.m4a", 44100, 1024}, {"glide.opus", 48000, 960}};
  for (const Case& c : cases) {
    auto decoder = AudioDecoder::open(test_audio::fixture(c.file));
    ASSERT_TRUE(decoder.ok()) << decoder.error();
    EXPECT_EQ(decoder.value()->track().sample_rate, c.rate);
    EXPECT_EQ(decoder.value()->track().channels, 2);
    const uint64_t frames = decoder.value()->decode_only();
    EXPECT_EQ(frames % c.frame, 0u) << c.file << " decoded " << frames;
    // The strict bound matters for Opus: 1.5 s at 48000 Hz is 72000 frames, exactly 75 x 960, so a
    // fully trimmed stream would still pass the remainder check above.
    EXPECT_GT(frames, static_cast<uint64_t>(1.5 * c.rate)) << c.file;
  }
}

TEST(AudioDecoder, DeclaredParameters) {
  TempDir dir;
  const fs::path path = dir.path() / "a.wav";
  // 33075 frames at 22050 Hz last exactly 1.5 s, a value a double holds exactly, so the duration
  // below can be compared without a tolerance.
  test_support::put(path, test_audio::wav_bytes(make_signal(Stored::kS24, 3, 22050, 33075)));
  auto decoder = AudioDecoder::open(path);
  ASSERT_TRUE(decoder.ok()) << decoder.error();
  EXPECT_EQ(decoder.value()->track().sample_rate, 22050);
  EXPECT_EQ(decoder.value()->track().channels, 3);
  EXPECT_EQ(decoder.value()->track().duration, 1.5);
  // The count is in sample frames, not samples: three channels still give 33075.
  EXPECT_EQ(decoder.value()->decode_only(), 33075u);
}

// A mono 16-bit WAV whose header claims `rate` while the samples stay as generated for 16000 Hz.
// Bytes 24 to 27 are the little-endian sample rate when the fmt chunk comes first; 1000000
// (0x0f4240) becomes 40 42 0f 00. The other header fields keep their old values.
std::string wav_with_rate(uint32_t rate, std::size_t frames) {
  auto s = make_signal(Stored::kS16, 1, 16000, frames);
  std::string bytes = test_audio::wav_bytes(s);
  for (int i = 0; i < 4; ++i) bytes[24 + i] = static_cast<char>((rate >> (8 * i)) & 0xff);
  return bytes;
}

TEST(ComputeAcoustId, FailureTexts) {
  TempDir dir;
  const fs::path wav = dir.path() / "real.wav";
  test_support::put(wav, test_audio::wav_bytes(make_signal(Stored::kS16, 2, 44100, 44100)));
  struct Case {
    const char* name;
    std::string content;  // written to the file unless `make` is false
    bool make;
    std::string expected;
    // True when `expected` is just the start of the text, because the decoder library's own
    // wording follows it.
    bool prefix;
  };
  // The playlist names a real, decodable WAV, so following the entry could succeed. The expected
  // probe failure shows that a file which merely points at other files is refused.
  const std::string playlist =
      "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + wav.string() + "\n#EXT-X-ENDLIST\n";
  const std::string concat = "ffconcat version 1.0\nfile '" + wav.string() + "'\n";
  // The WAV rows separate failures that lie close together: no frames at all is "no audio data
  // decoded", while 2047 frames at 16000 Hz decode but fall one sample short of the 2048-sample
  // window. A declared rate of 1000000 passes the probe and is refused afterwards by value; a rate
  // of 0 already fails in the probe.
  const Case cases[] = {
      {"missing.mp3", "", false, "open file failed: No such file or directory", false},
      {"empty.mp3", "", true, "probe format failed: ", true},
      {"notes.mp3", "just some words, not audio at all\n", true, "probe format failed: ", true},
      {"playlist.mp3", playlist, true, "probe format failed: ", true},
      {"list.flac", concat, true, "probe format failed: ", true},
      {"header-only.wav", test_audio::wav_bytes(make_signal(Stored::kS16, 2, 44100, 0)), true,
       "no audio data decoded", false},
      {"short.wav", test_audio::wav_bytes(make_signal(Stored::kS16, 1, 16000, 2047)), true,
       "audio too short", false},
      {"fast.wav", wav_with_rate(1000000, 5000), true, "unsupported sample rate: 1000000", false},
      {"zero.wav", wav_with_rate(0, 5000), true, "probe format failed: ", true},
  };
  for (const Case& c : cases) {
    const fs::path path = dir.path() / c.name;
    if (c.make) test_support::put(path, c.content);
    auto result = compute_acoust_id(path);
    ASSERT_FALSE(result.ok()) << c.name;
    if (c.prefix) {
      EXPECT_TRUE(starts_with(result.error(), c.expected)) << c.name << ": " << result.error();
      // The prefix alone is not enough: a reason must follow it.
      EXPECT_GT(result.error().size(), c.expected.size()) << c.name << ": decoder text missing";
    } else {
      EXPECT_EQ(result.error(), c.expected) << c.name;
    }
  }
  // Only regular files are opened.
  auto folder = compute_acoust_id(dir.path());
  // The folder gets its own text here, and the same text again behind the command's prefix in the
  // test of FIFOs and devices.
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "open file failed: Is a directory");
}

// The decoder library's own lines reach the log sink: its errors after "[ERROR] " with their
// context, its remarks (the AAC duration estimate, the MP3 overreads) not at all, and nothing goes
// to the standard error stream past the sink.
TEST(AudioDecoder, LibraryLinesGoThroughTheLogSink) {
  using ::testing::Contains;
  using ::testing::Each;
  using ::testing::HasSubstr;
  using ::testing::MatchesRegex;
  using ::testing::Not;
  using ::testing::StartsWith;
  TempDir dir;
  std::string bytes = test_support::slurp(test_audio::fixture("glide.mp3"));
  // Overwrites 3000 bytes from one third into the file, which therefore must be at least 4500
  // bytes long. The pattern is fixed, so each run sees the same damage. Its values stay below 251,
  // so the stretch holds no 0xff, the byte an MPEG frame header starts with, and the decoder loses
  // its place there.
  for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 3000; ++i) {
    bytes[i] = static_cast<char>(i * 7919 % 251);
  }
  test_support::put(dir.path() / "damaged.mp3", bytes);

  // Both captures begin before the decoding calls, whose results are dropped because the lines
  // they cause are what is tested.
  test_support::LogCapture capture;
  ::testing::internal::CaptureStderr();
  (void)compute_acoust_id(test_audio::fixture("glide.aac"));
  (void)compute_acoust_id(dir.path() / "damaged.mp3");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  const std::vector<std::string> lines = capture.lines();
  // The library prints its context's address, which changes from run to run, hence the pattern.
  // This check also proves that lines were captured; the ones below would pass on an empty list.
  EXPECT_THAT(lines, Contains(MatchesRegex(R"(\[ERROR\] \[mp3 @ 0x[0-9a-f]+\] Header missing)")));
  EXPECT_THAT(lines, Each(StartsWith("[ERROR] [")));
  EXPECT_THAT(lines, Not(Contains(HasSubstr("Estimating duration"))));
  EXPECT_THAT(lines, Not(Contains(HasSubstr("overread"))));
}

// A very low declared rate multiplies the signal; it still ends, with bounded memory.
TEST(ComputeAcoustId, VeryLowRateStillEnds) {
  TempDir dir;
  const fs::path path = dir.path() / "slow.wav";
  test_support::put(path, wav_with_rate(8, 64));
  auto result = compute_acoust_id(path);
  ASSERT_TRUE(result.ok()) << result.error();
  // The step is 8 / 16000 = 0.0005 frames, so each of the 64 frames is picked about 2000 times,
  // giving 128000 mono samples. That is (128000 - 2048) / 1024 + 1 = 124 codes, with the last
  // window ending exactly on the last sample.
  EXPECT_EQ(result->codes.size(), (64 * 2000 - 2048) / 1024 + 1);
  // The duration follows the declared rate: 64 frames / 8 Hz.
  EXPECT_EQ(result->duration, 8.0);
}

TEST(GenerateAcoustIdCommand, RepliesAndErrorTexts) {
  TempDir dir;
  const fs::path wav = dir.path() / "song.wav";
  const auto signal = make_signal(Stored::kS16, 2, 44100, 88200);
  test_support::put(wav, test_audio::wav_bytes(signal));
  auto reply = generate_acoust_id_command(wav.string());
  ASSERT_TRUE(reply.ok()) << reply.error();
  auto direct = compute_acoust_id(wav);
  ASSERT_TRUE(direct.ok());
  EXPECT_EQ(reply->id, direct->id);
  // 88200 frames / 44100 Hz.
  EXPECT_EQ(reply->duration, 2.0);

  auto missing = generate_acoust_id_command((dir.path() / "gone.mp3").string());
  ASSERT_FALSE(missing.ok());
  // A missing file gets this text alone ("file does not exist"), although compute_acoust_id
  // reports it as an open failure. The other failures below keep their text behind a prefix
  // meaning "fingerprint calculation failed".
  EXPECT_EQ(missing.error(), "文件不存在");

  const fs::path text = dir.path() / "readme.mp3";
  test_support::put(text, "hello\n");
  auto not_audio = generate_acoust_id_command(text.string());
  ASSERT_FALSE(not_audio.ok());
  EXPECT_TRUE(starts_with(not_audio.error(), "声纹计算失败: probe format failed: "))
      << not_audio.error();

  const fs::path short_wav = dir.path() / "short.wav";
  test_support::put(short_wav, test_audio::wav_bytes(make_signal(Stored::kS16, 1, 16000, 100)));
  auto too_short = generate_acoust_id_command(short_wav.string());
  ASSERT_FALSE(too_short.ok());
  EXPECT_EQ(too_short.error(), "声纹计算失败: audio too short");
}

// Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero has no end. If
// the file type were not checked before reading, this test would hang instead of failing.
TEST(GenerateAcoustIdCommand, FifosAndDevicesFailWithoutWaiting) {
  TempDir dir;
  const fs::path fifo = dir.path() / "pipe.flac";
  // Nothing opens the writing end, so a blocking open would have nobody to wake it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {fifo.string(), "声纹计算失败: open file failed: Not a regular file (FIFO)"},
      {"/dev/zero", "声纹计算失败: open file failed: Not a regular file (character device)"},
      {dir.path().string(), "声纹计算失败: open file failed: Is a directory"},
  };
  for (const auto& c : cases) {
    auto reply = generate_acoust_id_command(c.path);
    ASSERT_FALSE(reply.ok()) << c.path;
    EXPECT_EQ(reply.error(), c.error);
  }
}

}  // namespace
}  // namespace vedided::acoustid
