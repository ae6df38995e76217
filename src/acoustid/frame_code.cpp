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

std::array<double, kBandCount> band_energies(const int16_t* frame) {
  const auto& w = hann_window();
  const auto& c = band_coefficients();
  // All bands run side by side through the frame: 16 independent recurrences per sample keep the
  // floating-point units busy, while each band's own operations stay in their exact order.
  double s1[kBandCount] = {};
  double s2[kBandCount] = {};
  for (std::size_t k = 0; k < kFrameLength; ++k) {
    const double x = static_cast<double>(frame[k]) * w[k];
    for (std::size_t b = 0; b < kBandCount; ++b) {
      const double s = ((c[b] * s1[b]) + x) - s2[b];
      s2[b] = s1[b];
      s1[b] = s;
    }
  }
  std::array<double, kBandCount> e{};
  for (std::size_t b = 0; b < kBandCount; ++b) {
    e[b] = ((s2[b] * s2[b]) + (s1[b] * s1[b])) - ((c[b] * s1[b]) * s2[b]);
  }
  return e;
}

uint32_t code_from_energies(const std::array<double, kBandCount>& e) {
  uint32_t code = 0;
  for (std::size_t k = 0; k + 1 < kBandCount; ++k) {
    if (e[k + 1] > e[k]) code |= 1u << k;  // a NaN comparison is false
  }
  return code;
}

}  // namespace vedided::acoustid
