// An independent, deliberately plain implementation of the fingerprint for the tests: the whole
// mono signal is kept, every constant is computed afresh where it is used, and the sample
// conversions work on the values as written into the test files. Golden ids come from here.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/digest.h"
#include "test_support/digest.h"

namespace vedided::acoustid::reference {

// The stored sample formats of the test files.
enum class Stored { kU8, kS16, kS24, kS32, kF32, kF64 };

// One stored sample (as written to the file) to 16 bits, straight from the conversion rules.
inline int16_t to16(Stored f, double v_real, int64_t v_int) {
  switch (f) {
    case Stored::kU8:
      return static_cast<int16_t>((v_int - 128) * 256);
    case Stored::kS16:
      return static_cast<int16_t>(v_int);
    case Stored::kS24: {
      int64_t s = v_int < -8388608 ? -8388608 : (v_int > 8388607 ? 8388607 : v_int);
      return static_cast<int16_t>(static_cast<int64_t>(std::floor(s / 256.0)));
    }
    case Stored::kS32:
      return static_cast<int16_t>(static_cast<int64_t>(std::floor(v_int / 65536.0)));
    case Stored::kF32: {
      float s = static_cast<float>(v_real);
      if (s != s) return 0;
      s = s < -1.0f ? -1.0f : (s > 1.0f ? 1.0f : s);
      float t = s * 32768.0f;
      t = t < -32768.0f ? -32768.0f : (t > 32767.0f ? 32767.0f : t);
      return static_cast<int16_t>(std::trunc(t));
    }
    case Stored::kF64: {
      double s = v_real;
      if (s != s) return 0;
      s = s < -1.0 ? -1.0 : (s > 1.0 ? 1.0 : s);
      double t = s * 32768.0;
      t = t < -32768.0 ? -32768.0 : (t > 32767.0 ? 32767.0 : t);
      return static_cast<int16_t>(std::trunc(t));
    }
  }
  return 0;
}

// Decoded blocks of interleaved 16-bit samples -> 16 kHz mono. For each block: T samples,
// F = ⌊T / C⌋ sample frames, step s = r / 16000, a position p that starts at 0.0 for every block;
// j = ⌊p⌋, stop when j ≥ F, else append the 32-bit sum of samples j×C .. j×C + C − 1 divided by
// C (truncating), then p = p + s.
inline std::vector<int16_t> to_mono(const std::vector<std::vector<int16_t>>& blocks, int channels,
                                    int rate) {
  std::vector<int16_t> mono;
  const double s = static_cast<double>(rate) / 16000.0;
  for (const std::vector<int16_t>& block : blocks) {
    const std::size_t frames = block.size() / static_cast<std::size_t>(channels);
    for (double p = 0.0;; p = p + s) {
      const double j = std::floor(p);
      if (j >= static_cast<double>(frames)) break;
      const std::size_t first = static_cast<std::size_t>(j) * static_cast<std::size_t>(channels);
      int32_t sum = 0;
      for (int c = 0; c < channels; ++c) sum += block[first + static_cast<std::size_t>(c)];
      mono.push_back(static_cast<int16_t>(sum / channels));
    }
  }
  return mono;
}

// A stream cut into blocks of `block_samples` samples each (the last one shorter).
inline std::vector<std::vector<int16_t>> blocks_of(const std::vector<int16_t>& stream,
                                                   std::size_t block_samples) {
  std::vector<std::vector<int16_t>> blocks;
  for (std::size_t at = 0; at < stream.size(); at += block_samples) {
    const std::size_t n = std::min(block_samples, stream.size() - at);
    blocks.emplace_back(stream.begin() + static_cast<long>(at),
                        stream.begin() + static_cast<long>(at + n));
  }
  return blocks;
}

inline std::vector<uint32_t> codes(const std::vector<int16_t>& m) {
  std::vector<uint32_t> out;
  if (m.size() < 2048) return out;
  const double L = 3.283414346005772, A = 5.703782474656201, two_pi = 6.283185307179586;
  const std::size_t frames = (m.size() - 2048) / 1024 + 1;
  for (std::size_t z = 0; z < frames; ++z) {
    std::vector<double> x(2048);
    for (std::size_t k = 0; k < 2048; ++k) {
      double w = 0.5 - std::cos((static_cast<double>(k) * two_pi) / 2048.0) * 0.5;
      x[k] = static_cast<double>(m[z * 1024 + k]) * w;
    }
    double e[16];
    for (int b = 0; b < 16; ++b) {
      double lo = std::exp(((static_cast<double>(b) * L) * 0.0625) + A);
      double hi = std::exp(((static_cast<double>(b + 1) * L) * 0.0625) + A);
      double f = (hi + lo) * 0.5;
      double c = 2.0 * std::cos((f * two_pi) / 16000.0);
      double s1 = 0, s2 = 0;
      for (std::size_t k = 0; k < 2048; ++k) {
        double s = ((c * s1) + x[k]) - s2;
        s2 = s1;
        s1 = s;
      }
      e[b] = ((s2 * s2) + (s1 * s1)) - ((c * s1) * s2);
    }
    uint32_t code = 0;
    for (int k = 0; k < 15; ++k) {
      if (e[k + 1] > e[k]) code += 1u << k;
    }
    out.push_back(code);
  }
  return out;
}

inline std::string id_of(const std::vector<uint32_t>& cs) {
  std::string bytes;
  for (uint32_t c : cs) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((c >> (8 * i)) & 0xff));
  }
  return test_support::sha256_hex(bytes);
}

}  // namespace vedided::acoustid::reference
