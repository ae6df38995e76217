// The decoder stage: opens a local audio file through our own file descriptor, recognises the
// container from its content among the library's formats, and decodes its first audio track
// single-threaded with bit-exact settings and without gapless trimming. One object per file and
// thread; failures are the error texts of the acoustic fingerprint. From the first open on, the
// decoder library's own error lines go to the log sink ("[ERROR] " first) and its lesser
// remarks are dropped; nothing of it reaches the standard error stream directly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "acoustid/sample_convert.h"
#include "common/result.h"

namespace vedided::acoustid {

struct TrackInfo {
  int sample_rate = 0;  // declared, 1..768000
  int channels = 0;     // declared channel count, 2 when the track declares none
  double duration = 0;  // declared length in seconds, 0 when undeclared
};

// Sample rates outside this range are refused.
inline constexpr int kMaxSampleRate = 768000;

class AudioDecoder {
 public:
  ~AudioDecoder();
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;

  // "open file failed: {}", "probe format failed: {}" (a file beyond the tag readers' bounds
  // among them, before the decoder library reads it: tags::check_reader_bounds_at),
  // "no audio track found", "unknown sample rate", "unsupported sample rate: {}",
  // "create decoder failed: {}".
  static Result<std::unique_ptr<AudioDecoder>> open(const std::filesystem::path& path);

  const TrackInfo& track() const;

  // Reads and decodes the stream to its end, handing every decoded block to `sink` in the codec's
  // own sample format; the block's memory is valid only during the call. Undecodable packets are
  // skipped; a read error ends the stream.
  void decode(const std::function<void(const DecodedBlock&)>& sink);

  // The same reading and decoding without the sample conversion; returns the decoded sample
  // frames. For measuring the decoder alone.
  uint64_t decode_only();

 private:
  struct Impl;
  explicit AudioDecoder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vedided::acoustid
