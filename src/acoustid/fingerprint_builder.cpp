#include "acoustid/fingerprint_builder.h"

#include <algorithm>

#include "acoustid/frame_code.h"
#include "common/digest.h"

namespace vedided::acoustid {

FingerprintBuilder::FingerprintBuilder(int sample_rate, int channels)
    : decimator_(sample_rate, channels) {
  window_.reserve(kPairSpan);
}

void FingerprintBuilder::push(std::span<const int16_t> samples) {
  decimator_.push(samples, mono_);
  take_mono();
}

// Frames are cut two at a time from 3072 buffered samples (frames z and z + 1), and a last single
// frame at the end of the stream; the codes are those of cutting them one by one.
void FingerprintBuilder::take_mono() {
  mono_count_ += mono_.size();
  std::size_t i = 0;
  while (i < mono_.size()) {
    const std::size_t take = std::min(kPairSpan - window_.size(), mono_.size() - i);
    window_.insert(window_.end(), mono_.begin() + static_cast<long>(i),
                   mono_.begin() + static_cast<long>(i + take));
    i += take;
    if (window_.size() == kPairSpan) {
      uint32_t codes[2];
      frame_codes_pair(window_.data(), window_.data() + kFrameHop, codes);
      codes_.insert(codes_.end(), codes, codes + 2);
      window_.erase(window_.begin(), window_.begin() + static_cast<long>(2 * kFrameHop));
    }
  }
  mono_.clear();
}

Result<std::vector<uint32_t>> FingerprintBuilder::finish() {
  decimator_.finish(mono_);
  take_mono();
  if (window_.size() >= kFrameLength) codes_.push_back(frame_code(window_.data()));
  window_.clear();
  if (mono_count_ == 0) return make_error("no audio data decoded");
  if (mono_count_ < kFrameLength) return make_error("audio too short");
  return std::move(codes_);
}

std::string codes_digest(std::span<const uint32_t> codes) {
  Digest digest(Digest::Kind::kSha256);
  unsigned char bytes[4096];
  std::size_t used = 0;
  for (uint32_t code : codes) {
    bytes[used++] = static_cast<unsigned char>(code & 0xff);
    bytes[used++] = static_cast<unsigned char>((code >> 8) & 0xff);
    bytes[used++] = static_cast<unsigned char>((code >> 16) & 0xff);
    bytes[used++] = static_cast<unsigned char>((code >> 24) & 0xff);
    if (used == sizeof bytes) {
      digest.update(bytes, used);
      used = 0;
    }
  }
  digest.update(bytes, used);
  return digest.hex_digest();
}

}  // namespace vedided::acoustid
