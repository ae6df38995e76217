// Mixing to one channel and the fixed picking decimator to 16 kHz, over the decoded stream cut
// into fixed blocks so that the picked samples do not depend on packet sizes. Only the picked
// sample frames of a decoded block are converted and mixed. Pure, single-threaded objects; each
// computation owns its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "acoustid/sample_convert.h"

namespace vedided::acoustid {

inline constexpr double kAnalysisRate = 16000.0;
// Sample frames per block handed to the decimator; the picking position restarts with each block.
inline constexpr std::size_t kBlockFrames = 1152;

// Truncating integer mean of the `channels` samples of one sample frame ((-3 + 0) / 2 is -1).
int16_t mix_frame(const int16_t* frame, int channels);

// The decimator step for a source rate: r / 16000, divided once.
double decimation_step(int sample_rate);

// Picks from one block of interleaved samples the frames at positions 0, s, s+s, ... (repeated
// addition from 0.0) below ⌊block.size() / channels⌋, mixes each and appends it to `mono`.
// Samples beyond the last whole frame are not used.
void pick_block(std::span<const int16_t> block, int channels, double step,
                std::vector<int16_t>& mono);

// The frames a whole block picks, computed once per stream by the same repeated addition as
// pick_block: the distinct frame offsets in rising order, how often each is picked, and for
// every offset o the index of the first picked offset at or after o. A block cut short after F
// frames picks exactly the entries below F, since the positions only rise.
struct PickTable {
  explicit PickTable(double step);
  std::vector<uint16_t> offsets;
  std::vector<uint32_t> repeats;
  std::vector<uint32_t> before;    // before[t]: samples picked by the entries ahead of t
  std::vector<uint32_t> first_at;  // kBlockFrames + 1 entries
  std::vector<uint64_t> bits;      // bit o of the block set when offset o is picked, zero padded
  bool single = true;              // every offset picked once (step >= 1)
};

// Follows the stream across decoded blocks: its position inside the current fixed block, and the
// samples of a sample frame that a decoded block left incomplete.
class BlockDecimator {
 public:
  // sample_rate > 0; channels > 0 is the track's declared count, which groups the stream.
  BlockDecimator(int sample_rate, int channels);

  // A decoded block in the codec's own sample format. When its channel count is the track's,
  // only the picked frames are read; otherwise it is converted and pushed as 16-bit samples.
  void push(const DecodedBlock& block, std::vector<int16_t>& mono);

  // Interleaved 16-bit samples, grouped into sample frames of the track's channel count.
  void push(std::span<const int16_t> samples, std::vector<int16_t>& mono);

  // Ends the stream: an incomplete last sample frame is not used.
  void finish(std::vector<int16_t>& mono);

 private:
  template <class Mix>
  void walk(std::size_t frames, std::vector<int16_t>& mono, Mix&& mix);
  template <class Sample, int16_t (*Convert)(Sample)>
  void pick_kind(const uint8_t* const* bases, std::size_t frame_bytes, std::size_t frames,
                 std::vector<int16_t>& mono);
  // Mixes the picks among `frames` sample frames of channels_ channels in the given layout.
  void pick_samples(SampleKind kind, bool planar, const uint8_t* const* planes, std::size_t frames,
                    std::vector<int16_t>& mono);

  int channels_;
  PickTable table_;
  std::size_t offset_ = 0;        // sample frames of the current fixed block already seen
  std::vector<int16_t> carry_;    // samples of an incomplete sample frame, fewer than channels_
  std::vector<int16_t> scratch_;  // a decoded block converted whole, when its layout differs
  std::vector<const uint8_t*> bases_;  // first sample of each channel in the current block
};

}  // namespace vedided::acoustid
