// Random libraries for the grouping: tracks that share hashes, acoustic ids and song texts that
// differ only in case, width and spacing, with fingerprints derived from earlier ones by flipped
// bits (some exactly at the similarity threshold, some one bit above). Deterministic per seed.
// Shared by the tests and the benchmark.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "library/track.h"

namespace vedided::duplicates::testing {

struct LibrarySpec {
  std::size_t tracks = 2000;
  std::uint32_t seed = 1;
  double shared_hash = 0.1;      // takes an earlier track's fileHash
  double shared_acoust = 0.1;    // takes an earlier track's acoustId
  double shared_song = 0.1;      // takes an earlier track's title and artist, re-spelt
  double empty_key = 0.05;       // each of hash, acoustId, title, artist left empty on its own
  double fingerprinted = 0.5;    // carries codes
  double derived_codes = 0.5;    // of those, codes derived from an earlier track's
  std::size_t code_length = 40;  // a multiple of 10, so that flips can land exactly on 0.9
  std::size_t length_jitter = 2;
  double wide_codes = 0.05;  // codes with bits above the 16th (never from the scan, but legal)
};

namespace detail {

// A re-spelling of `s` that normalises to the same key, or (rarely) to a different one.
inline std::string respell(const std::string& s, std::mt19937& rng) {
  std::string out;
  for (char c : s) {
    switch (rng() % 8) {
      case 0:
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        break;
      case 1:
        out += c;
        out += " ";
        break;
      case 2:
        out += c;
        out += "\xE3\x80\x80";  // ideographic space
        break;
      case 3:
        out += c;
        out += (rng() % 2) ? "-" : "_";
        break;
      case 4:
        out += c;
        out += "\xC2\xA0";  // no-break space
        break;
      default:
        out += c;
    }
  }
  if (rng() % 16 == 0) out += ".";                  // punctuation stays: another key
  if (rng() % 16 == 0) out = "\xEF\xBC\xA1" + out;  // fullwidth A: lower-cases to fullwidth a
  if (rng() % 16 == 0) out += "\xCE\xA3";           // capital sigma, final at the end
  return out;
}

inline std::string hex_id(std::mt19937& rng, std::size_t digits) {
  static const char* kHex = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < digits; ++i) s += kHex[rng() % 16];
  return s;
}

}  // namespace detail

inline std::vector<library::TrackV2> random_library(const LibrarySpec& spec) {
  std::mt19937 rng(spec.seed);
  std::uniform_real_distribution<double> u(0, 1);
  static const char* kFormats[] = {"mp3", "flac", "wav", "ogg", "m4a", "MP3", "aif", "aiff"};
  static const std::uint32_t kBitrates[] = {96, 128, 192, 256, 319, 320};
  static const char* kWords[] = {"love", "night", "rain", "sky", "home", "road", "fire", "blue"};
  std::vector<library::TrackV2> tracks;
  tracks.reserve(spec.tracks);
  std::vector<std::size_t> with_codes;
  for (std::size_t i = 0; i < spec.tracks; ++i) {
    library::TrackV2 t;
    t.abs_path = "/music/" + std::to_string(i % 7) + "/track" + std::to_string(i) + ".mp3";
    t.rel_path = t.abs_path.substr(7);
    t.name = "track" + std::to_string(i) + ".mp3";
    t.id = detail::hex_id(rng, 32);
    t.file_hash = detail::hex_id(rng, 64);
    t.acoust_id = detail::hex_id(rng, 64);
    t.title = std::string(kWords[rng() % 8]) + " " + kWords[rng() % 8] + " " + std::to_string(i);
    t.artist = "artist " + std::to_string(rng() % 50);
    t.size = 1000 + rng() % 4;  // frequent ties
    t.format = kFormats[rng() % 8];
    if (rng() % 3 != 0) t.bitrate = kBitrates[rng() % 6];
    if (rng() % 2 != 0) t.album = "album";
    t.source = "scanned";
    t.version = 2;
    if (i > 0) {
      const library::TrackV2& h = tracks[rng() % i];
      if (u(rng) < spec.shared_hash) t.file_hash = h.file_hash;
      const library::TrackV2& a = tracks[rng() % i];
      if (u(rng) < spec.shared_acoust) t.acoust_id = a.acoust_id;
      const library::TrackV2& s = tracks[rng() % i];
      if (u(rng) < spec.shared_song && s.title && s.artist) {
        t.title = detail::respell(*s.title, rng);
        t.artist = detail::respell(*s.artist, rng);
      }
    }
    if (u(rng) < spec.empty_key) t.file_hash.clear();
    if (u(rng) < spec.empty_key) t.acoust_id.clear();
    if (u(rng) < spec.empty_key) t.title = (rng() % 2) ? std::optional<std::string>() : "-";
    if (u(rng) < spec.empty_key) t.artist = (rng() % 2) ? std::optional<std::string>() : "";
    if (u(rng) < spec.fingerprinted) {
      std::vector<std::uint32_t> codes;
      if (!with_codes.empty() && u(rng) < spec.derived_codes) {
        codes = *tracks[with_codes[rng() % with_codes.size()]].fingerprint;
        // Flip a tenth of the bits give or take one: exactly 0.9, one bit either side, or more.
        const std::size_t tenth = codes.size() * 32 / 10;
        const std::size_t choices[] = {tenth - 1, tenth, tenth + 1, tenth / 2, tenth * 2, 0};
        const std::size_t flips = std::min(choices[rng() % 6], codes.size() * 15);
        std::vector<std::uint32_t> bits(codes.size() * 15);
        for (std::size_t b = 0; b < bits.size(); ++b) bits[b] = static_cast<std::uint32_t>(b);
        std::shuffle(bits.begin(), bits.end(), rng);
        for (std::size_t f = 0; f < flips; ++f) codes[bits[f] / 15] ^= 1u << (bits[f] % 15);
        if (rng() % 4 == 0) codes.resize(codes.size() + rng() % (spec.length_jitter + 1));
        if (rng() % 4 == 0 && codes.size() > spec.length_jitter) {
          codes.resize(codes.size() - rng() % (spec.length_jitter + 1));
        }
      } else {
        const std::size_t n = spec.code_length + rng() % (spec.length_jitter + 1);
        for (std::size_t c = 0; c < n; ++c) codes.push_back(rng() & 0x7FFF);
      }
      if (u(rng) < spec.wide_codes && !codes.empty()) codes[rng() % codes.size()] |= 0x80000000u;
      if (rng() % 50 == 0) codes.clear();  // present but empty
      t.fingerprint = std::move(codes);
      if (!t.fingerprint->empty()) with_codes.push_back(i);
    }
    tracks.push_back(std::move(t));
  }
  return tracks;
}

}  // namespace vedided::duplicates::testing
