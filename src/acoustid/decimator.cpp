#include "acoustid/decimator.h"

#include <algorithm>
#include <cmath>

namespace vedided::acoustid {

int16_t mix_frame(const int16_t* frame, int channels) {
  int64_t sum = 0;
  for (int c = 0; c < channels; ++c) sum += frame[c];
  return static_cast<int16_t>(sum / channels);  // integer division truncates toward zero
}

double decimation_step(int sample_rate) { return static_cast<double>(sample_rate) / kAnalysisRate; }

void pick_block(std::span<const int16_t> block, int channels, double step,
                std::vector<int16_t>& mono) {
  const std::size_t frames = block.size() / static_cast<std::size_t>(channels);
  double p = 0.0;
  for (;;) {
    const double j = std::floor(p);
    if (j >= static_cast<double>(frames)) break;
    const std::size_t index = static_cast<std::size_t>(j);
    mono.push_back(mix_frame(block.data() + index * static_cast<std::size_t>(channels), channels));
    p = p + step;
  }
}

BlockDecimator::BlockDecimator(int sample_rate, int channels)
    : channels_(channels),
      step_(decimation_step(sample_rate)),
      block_samples_(kBlockFrames * static_cast<std::size_t>(channels)) {
  pending_.reserve(block_samples_);
}

void BlockDecimator::push(std::span<const int16_t> samples, std::vector<int16_t>& mono) {
  while (!samples.empty()) {
    if (pending_.empty() && samples.size() >= block_samples_) {
      pick_block(samples.first(block_samples_), channels_, step_, mono);
      samples = samples.subspan(block_samples_);
      continue;
    }
    const std::size_t take = std::min(block_samples_ - pending_.size(), samples.size());
    pending_.insert(pending_.end(), samples.begin(), samples.begin() + static_cast<long>(take));
    samples = samples.subspan(take);
    if (pending_.size() == block_samples_) {
      pick_block(pending_, channels_, step_, mono);
      pending_.clear();
    }
  }
}

void BlockDecimator::finish(std::vector<int16_t>& mono) {
  if (!pending_.empty()) pick_block(pending_, channels_, step_, mono);
  pending_.clear();
}

}  // namespace vedided::acoustid
