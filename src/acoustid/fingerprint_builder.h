// From decoded 16-bit samples to the codes: fixed blocks, picking decimator to 16 kHz mono, and
// frames of 2048 samples every 1024 cut as the signal streams in, so only two frames' worth of
// the mono signal is held. Single-threaded object; each computation owns its own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "acoustid/decimator.h"
#include "common/result.h"

namespace vedided::acoustid {

class FingerprintBuilder {
 public:
  // sample_rate > 0 and channels > 0 (the track's declared values).
  FingerprintBuilder(int sample_rate, int channels);

  // Adds the interleaved samples of one decoded block.
  void push(std::span<const int16_t> samples);

  // Ends the stream: the codes, or "no audio data decoded" / "audio too short".
  Result<std::vector<uint32_t>> finish();

 private:
  void take_mono();

  BlockDecimator decimator_;
  std::vector<int16_t> mono_;  // newly picked samples, not yet in the frame buffer
  static constexpr std::size_t kPairSpan = 3072;  // two frames with their overlap

  std::vector<int16_t> window_;  // samples of the next frames, at most kPairSpan
  uint64_t mono_count_ = 0;
  std::vector<uint32_t> codes_;
};

// SHA-256 over the codes, each as 4 bytes little-endian, in lowercase hex.
std::string codes_digest(std::span<const uint32_t> codes);

}  // namespace vedided::acoustid
