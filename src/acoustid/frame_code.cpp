#include "acoustid/frame_code.h"

#include <cmath>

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

namespace {

// Four bands per vector. Vector additions and multiplications round exactly like the scalar ones
// (no contraction into fused multiply-add is allowed in this build), so the vector width chosen
// for the processor does not change a single bit.
typedef double Lanes __attribute__((vector_size(32)));
constexpr std::size_t kLaneCount = 4;
constexpr std::size_t kGroups = kBandCount / kLaneCount;

// Runs the recurrences of `Frames` frames (frame f starting at frames[f]) side by side: their
// chains are independent, so the processor overlaps them instead of waiting on one chain.
template <std::size_t Frames>
__attribute__((always_inline)) inline void goertzel_frames(const int16_t* const* frames,
                                                           const double* window,
                                                           const double* coefficients,
                                                           double (*s1_out)[kBandCount],
                                                           double (*s2_out)[kBandCount]) {
  Lanes c[kGroups];
  Lanes s1[Frames][kGroups];
  Lanes s2[Frames][kGroups];
  for (std::size_t g = 0; g < kGroups; ++g) {
    for (std::size_t l = 0; l < kLaneCount; ++l) c[g][l] = coefficients[g * kLaneCount + l];
    for (std::size_t f = 0; f < Frames; ++f) {
      s1[f][g] = Lanes{0, 0, 0, 0};
      s2[f][g] = Lanes{0, 0, 0, 0};
    }
  }
  for (std::size_t k = 0; k < kFrameLength; ++k) {
    for (std::size_t f = 0; f < Frames; ++f) {
      const double xs = static_cast<double>(frames[f][k]) * window[k];
      const Lanes x = {xs, xs, xs, xs};
      for (std::size_t g = 0; g < kGroups; ++g) {
        const Lanes s = ((c[g] * s1[f][g]) + x) - s2[f][g];
        s2[f][g] = s1[f][g];
        s1[f][g] = s;
      }
    }
  }
  for (std::size_t f = 0; f < Frames; ++f) {
    for (std::size_t g = 0; g < kGroups; ++g) {
      for (std::size_t l = 0; l < kLaneCount; ++l) {
        s1_out[f][g * kLaneCount + l] = s1[f][g][l];
        s2_out[f][g * kLaneCount + l] = s2[f][g][l];
      }
    }
  }
}

__attribute__((target_clones("avx2", "default"))) void goertzel_one(const int16_t* const* frames,
                                                                    const double* window,
                                                                    const double* coefficients,
                                                                    double (*s1)[kBandCount],
                                                                    double (*s2)[kBandCount]) {
  goertzel_frames<1>(frames, window, coefficients, s1, s2);
}

__attribute__((target_clones("avx2", "default"))) void goertzel_two(const int16_t* const* frames,
                                                                    const double* window,
                                                                    const double* coefficients,
                                                                    double (*s1)[kBandCount],
                                                                    double (*s2)[kBandCount]) {
  goertzel_frames<2>(frames, window, coefficients, s1, s2);
}

std::array<double, kBandCount> energies_from(const double* s1, const double* s2) {
  const auto& c = band_coefficients();
  std::array<double, kBandCount> e{};
  for (std::size_t b = 0; b < kBandCount; ++b) {
    e[b] = ((s2[b] * s2[b]) + (s1[b] * s1[b])) - ((c[b] * s1[b]) * s2[b]);
  }
  return e;
}

}  // namespace

std::array<double, kBandCount> band_energies(const int16_t* frame) {
  double s1[1][kBandCount];
  double s2[1][kBandCount];
  goertzel_one(&frame, hann_window().data(), band_coefficients().data(), s1, s2);
  return energies_from(s1[0], s2[0]);
}

void frame_codes_pair(const int16_t* first, const int16_t* second, uint32_t* codes) {
  const int16_t* frames[2] = {first, second};
  double s1[2][kBandCount];
  double s2[2][kBandCount];
  goertzel_two(frames, hann_window().data(), band_coefficients().data(), s1, s2);
  codes[0] = code_from_energies(energies_from(s1[0], s2[0]));
  codes[1] = code_from_energies(energies_from(s1[1], s2[1]));
}

uint32_t code_from_energies(const std::array<double, kBandCount>& e) {
  uint32_t code = 0;
  for (std::size_t k = 0; k + 1 < kBandCount; ++k) {
    if (e[k + 1] > e[k]) code |= 1u << k;  // a NaN comparison is false
  }
  return code;
}

}  // namespace vedided::acoustid
