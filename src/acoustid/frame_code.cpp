#include "acoustid/frame_code.h"

#include <cmath>
#include <cstring>

namespace vedided::acoustid {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kLogSpan = 3.283414346005772;   // ln(8000 / 300)
constexpr double kLogFloor = 5.703782474656201;  // ln(300)

double band_edge(std::size_t b) {
  return std::exp(((static_cast<double>(b) * kLogSpan) * 0.0625) + kLogFloor);
}

std::array<double, kFrameLength> make_window() {
  std::array<double, kFrameLength> w{};
  for (std::size_t k = 0; k < kFrameLength; ++k) {
    w[k] = 0.5 - std::cos((static_cast<double>(k) * kTwoPi) / 2048.0) * 0.5;
  }
  return w;
}

std::array<double, kBandCount> make_coefficients() {
  std::array<double, kBandCount> c{};
  for (std::size_t b = 0; b < kBandCount; ++b) {
    const double centre = (band_edge(b + 1) + band_edge(b)) * 0.5;
    c[b] = 2.0 * std::cos((centre * kTwoPi) / 16000.0);
  }
  return c;
}

}  // namespace

const std::array<double, kFrameLength>& hann_window() {
  static const std::array<double, kFrameLength> window = make_window();
  return window;
}

const std::array<double, kBandCount>& band_coefficients() {
  static const std::array<double, kBandCount> coefficients = make_coefficients();
  return coefficients;
}

uint32_t code_from_energies(const std::array<double, kBandCount>& e) {
  uint32_t code = 0;
  for (std::size_t k = 0; k + 1 < kBandCount; ++k) {
    if (e[k + 1] > e[k]) code |= 1u << k;  // a NaN comparison is false
  }
  return code;
}

namespace {

// The bands go `Width` to a vector, in the processor's own vector width. Vector additions and
// multiplications round exactly like the scalar ones (no contraction into fused multiply-add is
// allowed in this build), so the width does not change a single bit.
template <std::size_t Width>
struct Vec {
  typedef double Bands __attribute__((vector_size(Width * sizeof(double))));
  typedef int16_t Samples __attribute__((vector_size(Width * sizeof(int16_t))));
};
// Windowed samples are made this many at a time, ahead of the recurrences that read them.
constexpr std::size_t kChunk = 64;

// Energies of `Frames` frames (frame f starting at first + f * kFrameHop), their recurrences run
// side by side: the chains are independent, so the processor overlaps them instead of waiting on
// one chain. Per band: s = ((c * s1) + x) - s2, then E = ((s2 * s2) + (s1 * s1)) - ((c * s1) * s2).
template <std::size_t Width, std::size_t Frames>
__attribute__((always_inline)) inline void goertzel(const int16_t* first, const double* window,
                                                    const double* coefficients,
                                                    double (*energies)[kBandCount]) {
  using Bands = typename Vec<Width>::Bands;
  using Samples = typename Vec<Width>::Samples;
  constexpr std::size_t kGroups = kBandCount / Width;
  Bands c[kGroups];
  std::memcpy(c, coefficients, sizeof c);
  Bands s1[Frames][kGroups];
  Bands s2[Frames][kGroups];
#pragma GCC unroll 8
  for (std::size_t f = 0; f < Frames; ++f) {
#pragma GCC unroll 8
    for (std::size_t g = 0; g < kGroups; ++g) {
      s1[f][g] = Bands{};
      s2[f][g] = Bands{};
    }
  }
  alignas(64) double x[Frames][kChunk];
  for (std::size_t k0 = 0; k0 < kFrameLength; k0 += kChunk) {
#pragma GCC unroll 8
    for (std::size_t f = 0; f < Frames; ++f) {
      const int16_t* m = first + f * kFrameHop + k0;
#pragma GCC unroll 32
      for (std::size_t k = 0; k < kChunk; k += Width) {
        Samples raw;
        std::memcpy(&raw, m + k, sizeof raw);
        Bands w;
        std::memcpy(&w, window + k0 + k, sizeof w);
        const Bands windowed = __builtin_convertvector(raw, Bands) * w;
        std::memcpy(&x[f][k], &windowed, sizeof windowed);
      }
    }
    // Two steps per turn with the roles of s1 and s2 swapped in between, so that no value is
    // copied: after the first step s2 holds the newest value, after the second s1 again.
    for (std::size_t k = 0; k < kChunk; k += 2) {
#pragma GCC unroll 8
      for (std::size_t f = 0; f < Frames; ++f) {
        const double x0 = x[f][k];
        const double x1 = x[f][k + 1];
#pragma GCC unroll 8
        for (std::size_t g = 0; g < kGroups; ++g) {
          s2[f][g] = ((c[g] * s1[f][g]) + x0) - s2[f][g];
          s1[f][g] = ((c[g] * s2[f][g]) + x1) - s1[f][g];
        }
      }
    }
  }
#pragma GCC unroll 8
  for (std::size_t f = 0; f < Frames; ++f) {
#pragma GCC unroll 8
    for (std::size_t g = 0; g < kGroups; ++g) {
      const Bands e =
          ((s2[f][g] * s2[f][g]) + (s1[f][g] * s1[f][g])) - ((c[g] * s1[f][g]) * s2[f][g]);
      std::memcpy(energies[f] + g * Width, &e, sizeof e);
    }
  }
}

// All frames in groups of `Frames`, the rest in smaller groups.
template <std::size_t Width, std::size_t Frames>
__attribute__((always_inline)) inline void codes_in_groups(const int16_t* first, std::size_t count,
                                                           uint32_t* codes) {
  const double* window = hann_window().data();
  const double* coefficients = band_coefficients().data();
  double energies[Frames][kBandCount];
  std::array<double, kBandCount> e;
  for (; count >= Frames; count -= Frames, first += Frames * kFrameHop, codes += Frames) {
    goertzel<Width, Frames>(first, window, coefficients, energies);
    for (std::size_t f = 0; f < Frames; ++f) {
      std::memcpy(e.data(), energies[f], sizeof energies[f]);
      codes[f] = code_from_energies(e);
    }
  }
  if constexpr (Frames > 1) {
    if (count > 0) codes_in_groups<Width, Frames / 2>(first, count, codes);
  }
}

// Frames run side by side on each path: enough independent chains to keep the vector units busy
// while each step waits for the one before it (measured best on each instruction set).
constexpr std::size_t kAvx512Frames = 6;
constexpr std::size_t kAvx2Frames = 4;
constexpr std::size_t kPortableFrames = 2;

__attribute__((target("avx512f"))) void codes_avx512(const int16_t* first, std::size_t count,
                                                     uint32_t* codes) {
  codes_in_groups<8, kAvx512Frames>(first, count, codes);
}

__attribute__((target("avx2"))) void codes_avx2(const int16_t* first, std::size_t count,
                                                uint32_t* codes) {
  codes_in_groups<4, kAvx2Frames>(first, count, codes);
}

void codes_portable(const int16_t* first, std::size_t count, uint32_t* codes) {
  codes_in_groups<2, kPortableFrames>(first, count, codes);
}

using CodesFn = void (*)(const int16_t*, std::size_t, uint32_t*);

CodesFn codes_for(GoertzelPath path) {
  __builtin_cpu_init();
  switch (path) {
    case GoertzelPath::kAvx512:
      return __builtin_cpu_supports("avx512f") ? codes_avx512 : nullptr;
    case GoertzelPath::kAvx2:
      return __builtin_cpu_supports("avx2") ? codes_avx2 : nullptr;
    case GoertzelPath::kPortable:
      return codes_portable;
  }
  return nullptr;
}

CodesFn best_codes() {
  for (GoertzelPath path : {GoertzelPath::kAvx512, GoertzelPath::kAvx2}) {
    if (CodesFn fn = codes_for(path)) return fn;
  }
  return codes_portable;
}

}  // namespace

void frame_codes(const int16_t* first, std::size_t count, uint32_t* codes) {
  static const CodesFn fn = best_codes();
  fn(first, count, codes);
}

bool frame_codes_on(GoertzelPath path, const int16_t* first, std::size_t count, uint32_t* codes) {
  const CodesFn fn = codes_for(path);
  if (fn == nullptr) return false;
  fn(first, count, codes);
  return true;
}

}  // namespace vedided::acoustid
