/*
 * Turns a stream of decoded blocks into one code per overlapping frame. Each push appends
 * decimated samples to mono_, then codes the whole batches that are ready. start_ marks the next
 * uncoded frame, and dropped_ plus mono_.size() stays the total picked. finish comes last, as it
 * moves the codes out.
 */
#include "acoustid/fingerprint_builder.h"

#include "acoustid/frame_code.h"
#include "common/digest.h"

namespace vedided::acoustid {
namespace {

// Frames are coded this many at a time while the stream goes on, and the coded part of the mono
// buffer is dropped once it is this long.
constexpr std::size_t kFrameBatch = 12;  // whole groups on every Goertzel path
constexpr std::size_t kDropAt = 16384;

}  // namespace

FingerprintBuilder::FingerprintBuilder(int sample_rate, int channels)
    : decimator_(sample_rate, channels) {
  mono_.reserve(2 * kDropAt);
}

void FingerprintBuilder::push(const DecodedBlock& block) {
  decimator_.push(block, mono_);
  take_frames(false);
}

void FingerprintBuilder::push(std::span<const int16_t> samples) {
  decimator_.push(samples, mono_);
  take_frames(false);
}

void FingerprintBuilder::take_frames(bool at_end) {
  const std::size_t held = mono_.size() - start_;
  // 2048 held samples give one frame, 3072 give two. The length test comes first because the
  // unsigned subtraction would wrap below 2048.
  std::size_t frames = held < kFrameLength ? 0 : (held - kFrameLength) / kFrameHop + 1;
  if (!at_end) frames -= frames % kFrameBatch;
  if (frames > 0) {
    const std::size_t at = codes_.size();
    codes_.resize(at + frames);
    frame_codes(mono_.data() + start_, frames, codes_.data() + at);
    // Advances by hops, so the last 1024 samples coded stay held as the first half of the next
    // frame.
    start_ += frames * kFrameHop;
  }
  if (start_ >= kDropAt) {
    mono_.erase(mono_.begin(), mono_.begin() + static_cast<long>(start_));
    dropped_ += start_;
    start_ = 0;
  }
}

Result<std::vector<uint32_t>> FingerprintBuilder::finish() {
  take_frames(true);
  const uint64_t picked = dropped_ + mono_.size();
  mono_.clear();
  if (picked == 0) return make_error("no audio data decoded");
  if (picked < kFrameLength) return make_error("audio too short");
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
    // 4096 is a multiple of 4, so the buffer fills exactly at the end of a code.
    if (used == sizeof bytes) {
      digest.update(bytes, used);
      used = 0;
    }
  }
  digest.update(bytes, used);
  return digest.hex_digest();
}

}  // namespace vedided::acoustid
