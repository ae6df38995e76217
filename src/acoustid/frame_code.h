// The analysis of 2048-sample frames of the 16 kHz mono signal: periodic Hann window, Goertzel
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

// The code of a frame from its band energies: bit k set when E(k+1) > E(k).
uint32_t code_from_energies(const std::array<double, kBandCount>& energies);

// The codes of `count` consecutive frames, frame z starting at first + z * kFrameHop; the samples
// up to first[(count - 1) * kFrameHop + kFrameLength - 1] must be readable.
void frame_codes(const int16_t* first, std::size_t count, uint32_t* codes);

inline uint32_t frame_code(const int16_t* frame) {
  uint32_t code = 0;
  frame_codes(frame, 1, &code);
  return code;
}

// The instruction sets the recurrences are compiled for; every one gives the same bits, since
// each band's recurrence keeps its own operations in their order and nothing is contracted.
enum class GoertzelPath { kPortable, kAvx2, kAvx512 };

// frame_codes on one given path; false (and nothing written) when this processor lacks it.
bool frame_codes_on(GoertzelPath path, const int16_t* first, std::size_t count, uint32_t* codes);

}  // namespace vedided::acoustid
