// The analysis of one 2048-sample frame of the 16 kHz mono signal: periodic Hann window, Goertzel
// energies at the centres of 16 logarithmic bands from 300 Hz to 8000 Hz, and the 15-bit code of
// which band holds more energy than the one below. Pure functions; safe on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vedided::acoustid {

inline constexpr std::size_t kFrameLength = 2048;
inline constexpr std::size_t kFrameHop = 1024;
inline constexpr std::size_t kBandCount = 16;

// w[k] = 0.5 - cos((k * 2π) / 2048) * 0.5.
const std::array<double, kFrameLength>& hann_window();

// Goertzel coefficients 2 * cos((f(b) * 2π) / 16000) at the band centres f(b).
const std::array<double, kBandCount>& band_coefficients();

// Energies of the 16 bands for one frame of mono samples (exactly kFrameLength of them).
std::array<double, kBandCount> band_energies(const int16_t* frame);

// The code of a frame from its band energies: bit k set when E(k+1) > E(k).
uint32_t code_from_energies(const std::array<double, kBandCount>& energies);

inline uint32_t frame_code(const int16_t* frame) {
  return code_from_energies(band_energies(frame));
}

// The codes of two frames computed together (faster than one after the other, same values).
void frame_codes_pair(const int16_t* first, const int16_t* second, uint32_t* codes);

}  // namespace vedided::acoustid
