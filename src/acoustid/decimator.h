// Mixing to one channel and the fixed picking decimator to 16 kHz. Every decoded block is picked
// on its own, as the decoder delivers it: the position restarts at 0.0 with each block, and the
// samples of an incomplete last sample frame of a block are not used. Only the picked sample
// frames of a block are converted and mixed. Pure, single-threaded objects; each computation owns
// its own.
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

// The frames a block picks: the positions 0, s, s+s, ... by repeated addition, floored, for blocks
// of up to covered() sample frames. Since the positions only rise, a block of F frames picks
// exactly the entries below F, so one table grown to the largest block seen serves every block
// size: the distinct frame offsets in rising order, how often each is picked, and for every
// offset o up to covered() the index of the first picked offset at or after o.
class PickTable {
 public:
  explicit PickTable(double step);

  // Extends the table to blocks of `frames` sample frames; smaller blocks change nothing.
  void cover(std::size_t frames);
  std::size_t covered() const { return first_at.size() - 1; }

  std::vector<uint32_t> offsets;
  std::vector<uint32_t> repeats;
  std::vector<uint64_t> before;    // before[t]: samples picked by the entries ahead of t
  std::vector<uint32_t> first_at;  // covered() + 1 entries
  std::vector<uint64_t> bits;  // bit o set when offset o is picked, two zero words past covered()
  bool single = true;          // every offset picked once so far (step >= 1)

 private:
  double step_;
  double next_ = 0.0;  // the position after the last entry
};

// Picks each decoded block from position 0.0 and appends the mixed samples to the mono signal.
class BlockDecimator {
 public:
  // sample_rate > 0; channels > 0 is the track's declared count, which groups every block.
  BlockDecimator(int sample_rate, int channels);

  // A decoded block in the codec's own sample format. When its channel count is the track's,
  // only the picked frames are read; otherwise its samples are converted to 16 bits and grouped
  // into sample frames of the track's channel count.
  void push(const DecodedBlock& block, std::vector<int16_t>& mono);

  // One block of interleaved 16-bit samples, grouped into sample frames of the track's channel
  // count; samples past the last whole frame are not used.
  void push(std::span<const int16_t> samples, std::vector<int16_t>& mono);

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
  std::vector<int16_t> scratch_;       // a decoded block converted whole, when its layout differs
  std::vector<const uint8_t*> bases_;  // first sample of each channel in the current block
};

}  // namespace vedided::acoustid
