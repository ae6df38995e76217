// Mixing to one channel and the fixed picking decimator to 16 kHz, and the re-chunking of the
// decoded stream into fixed blocks so that the picked samples do not depend on packet sizes.
// Pure, single-threaded objects; each call owns its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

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

// Collects the interleaved stream and hands it to pick_block in blocks of kBlockFrames frames;
// finish() hands over the final partial block.
class BlockDecimator {
 public:
  BlockDecimator(int sample_rate, int channels);

  // Appends decoded samples; full blocks are decimated into `mono` at once.
  void push(std::span<const int16_t> samples, std::vector<int16_t>& mono);
  void finish(std::vector<int16_t>& mono);

 private:
  int channels_;
  double step_;
  std::size_t block_samples_;
  std::vector<int16_t> pending_;
};

}  // namespace vedided::acoustid
