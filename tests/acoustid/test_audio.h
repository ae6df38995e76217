// Test signals and a small WAV writer: the signal is generated in the stored format, written to a
// file, and also handed back as the reference's 16-bit stream. The committed fixtures, and a file
// read back as the decoder's blocks.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "acoustid/audio_decoder.h"
#include "acoustid/sample_convert.h"
#include "reference_fingerprint.h"
#include "test_support/fixtures_dir.h"

namespace vedided::acoustid::test_audio {

using reference::Stored;

struct Signal {
  Stored format;
  int channels;
  int rate;
  std::size_t frames;
  std::vector<double> real;   // float formats: the stored values
  std::vector<int64_t> ints;  // integer formats: the stored values (u8 unsigned)
};

inline int bytes_of(Stored f) {
  switch (f) {
    case Stored::kU8:
      return 1;
    case Stored::kS16:
      return 2;
    case Stored::kS24:
      return 3;
    case Stored::kS32:
      return 4;
    case Stored::kF32:
      return 4;
    case Stored::kF64:
      return 8;
  }
  return 0;
}

// Tones that glide through the bands, a pseudo-random hiss and a slow level change, so that the
// codes vary from frame to frame. Float signals also carry a few values beyond ±1 and NaNs.
inline Signal make_signal(Stored format, int channels, int rate, std::size_t frames,
                          uint32_t seed = 1) {
  Signal s{format, channels, rate, frames, {}, {}};
  uint32_t lcg = seed;
  const double pi = 3.14159265358979323846;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    for (int c = 0; c < channels; ++c) {
      lcg = lcg * 1664525u + 1013904223u;
      const double noise = (static_cast<double>(lcg >> 8) / 16777216.0 - 0.5) * 0.2;
      const double f1 = 300.0 + 3000.0 * std::fmod(t * 0.37 + 0.1 * c, 1.0);
      const double f2 = 1200.0 + 5000.0 * std::fmod(t * 0.61, 1.0);
      const double level = 0.3 + 0.25 * std::sin(2 * pi * 0.7 * t);
      double v = level * (std::sin(2 * pi * f1 * t) + 0.6 * std::sin(2 * pi * f2 * t)) + noise;
      if (format == Stored::kF32 || format == Stored::kF64) {
        if (i % 5003 == 17) v = 1.75;
        if (i % 7919 == 33) v = -3.0;
        if (i % 10007 == 99) v = std::nan("");
        s.real.push_back(v);
        continue;
      }
      v = v > 1 ? 1 : (v < -1 ? -1 : v);
      switch (format) {
        case Stored::kU8:
          s.ints.push_back(static_cast<int64_t>(std::lround(v * 127.0)) + 128);
          break;
        case Stored::kS16:
          s.ints.push_back(std::lround(v * 32767.0));
          break;
        case Stored::kS24:
          s.ints.push_back(std::lround(v * 8388607.0));
          break;
        case Stored::kS32:
          s.ints.push_back(std::llround(v * 2147483647.0));
          break;
        default:
          break;
      }
    }
  }
  return s;
}

// The interleaved 16-bit stream that the stored values convert to.
inline std::vector<int16_t> pcm16(const Signal& s) {
  std::vector<int16_t> out;
  const std::size_t n = s.frames * static_cast<std::size_t>(s.channels);
  for (std::size_t i = 0; i < n; ++i) {
    const bool real = s.format == Stored::kF32 || s.format == Stored::kF64;
    out.push_back(reference::to16(s.format, real ? s.real[i] : 0.0, real ? 0 : s.ints[i]));
  }
  return out;
}

inline void put(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

inline std::string wav_bytes(const Signal& s) {
  const int bytes = bytes_of(s.format);
  const bool real = s.format == Stored::kF32 || s.format == Stored::kF64;
  std::string data;
  const std::size_t n = s.frames * static_cast<std::size_t>(s.channels);
  for (std::size_t i = 0; i < n; ++i) {
    if (s.format == Stored::kF32) {
      float f = static_cast<float>(s.real[i]);
      uint32_t u;
      std::memcpy(&u, &f, 4);
      put(data, u, 4);
    } else if (s.format == Stored::kF64) {
      uint64_t u;
      std::memcpy(&u, &s.real[i], 8);
      put(data, u, 8);
    } else {
      put(data, static_cast<uint64_t>(s.ints[i]), bytes);
    }
  }
  std::string out = "RIFF";
  put(out, 4 + 8 + 16 + 8 + data.size(), 4);
  out += "WAVEfmt ";
  put(out, 16, 4);
  put(out, real ? 3 : 1, 2);
  put(out, static_cast<uint64_t>(s.channels), 2);
  put(out, static_cast<uint64_t>(static_cast<uint32_t>(s.rate)), 4);
  put(out, static_cast<uint64_t>(s.rate) * s.channels * bytes, 4);
  put(out, static_cast<uint64_t>(s.channels * bytes), 2);
  put(out, static_cast<uint64_t>(bytes * 8), 2);
  out += "data";
  put(out, data.size(), 4);
  return out + data;
}

// A committed audio fixture.
inline std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(VEDIDED_FIXTURES_DIR) / "acoustid" / name;
}

// A file as the decoder delivers it: the track's declared rate and channels and every decoded
// block converted to interleaved 16-bit samples, in order.
struct DecodedStream {
  int rate = 0;
  int channels = 0;
  std::vector<std::vector<int16_t>> blocks;
};

inline DecodedStream decoded_stream(const std::filesystem::path& path) {
  DecodedStream out;
  auto decoder = AudioDecoder::open(path);
  if (!decoder.ok()) return out;
  out.rate = decoder.value()->track().sample_rate;
  out.channels = decoder.value()->track().channels;
  decoder.value()->decode([&](const DecodedBlock& block) {
    out.blocks.emplace_back();
    convert_block(block, out.blocks.back());
  });
  return out;
}

// The reference's id of a decoded stream.
inline std::string reference_id(const DecodedStream& s) {
  return reference::id_of(reference::codes(reference::to_mono(s.blocks, s.channels, s.rate)));
}

}  // namespace vedided::acoustid::test_audio
