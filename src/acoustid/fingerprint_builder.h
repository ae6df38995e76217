// From decoded blocks to the codes: each block picked down to 16 kHz mono, and frames of 2048
// samples every 1024 cut as the signal streams in, so only a bounded stretch of the mono signal is
// held. Single-threaded object; each computation owns its own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "acoustid/decimator.h"
#include "acoustid/sample_convert.h"
#include "common/result.h"

namespace vedided::acoustid {

class FingerprintBuilder {
 public:
  // sample_rate > 0 and channels > 0 (the track's declared values).
  FingerprintBuilder(int sample_rate, int channels);

  // Adds one decoded block in the codec's own sample format.
  void push(const DecodedBlock& block);

  // Adds one block of interleaved 16-bit samples.
  void push(std::span<const int16_t> samples);

  // Ends the stream: the codes, or "no audio data decoded" / "audio too short".
  Result<std::vector<uint32_t>> finish();

 private:
  // Codes every whole frame held (at the stream's end) or every whole batch of frames (before).
  void take_frames(bool at_end);

  BlockDecimator decimator_;
  std::vector<int16_t> mono_;  // picked samples; the next frame starts at mono_[start_]
  std::size_t start_ = 0;
  uint64_t dropped_ = 0;  // picked samples already coded and dropped from mono_
  std::vector<uint32_t> codes_;
};

// SHA-256 over the codes, each as 4 bytes little-endian, in lowercase hex.
std::string codes_digest(std::span<const uint32_t> codes);

}  // namespace vedided::acoustid
