// A library folder for the duplicate checks: records written as `_data/library.json`, optional
// fingerprint cache entries, a fake acoustic fingerprint whose codes follow the file name, and a
// small WAV writer for the real one.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "acoustid/acoust_id.h"
#include "common/digest.h"
#include "common/result.h"
#include "library/cache_store.h"
#include "library/duplicate_stores/fingerprint_cache.h"
#include "library/track.h"
#include "test_support/digest.h"
#include "test_support/files.h"
#include "test_support/library_cache_fixture.h"
#include "test_support/temp_dir.h"

namespace vedided::duplicates::testing {

namespace stdfs = std::filesystem;
using library::TrackV2;

inline TrackV2 record(std::string path, std::string hash, std::string title = "",
                      std::string artist = "") {
  TrackV2 t;
  t.abs_path = std::move(path);
  t.id = md5_hex(t.abs_path);
  t.file_hash = std::move(hash);
  if (!title.empty()) t.title = std::move(title);
  if (!artist.empty()) t.artist = std::move(artist);
  t.source = "scanned";
  t.version = 2;
  return t;
}

class CheckLibrary {
 public:
  CheckLibrary() { stdfs::create_directories(root() / "_data"); }
  const stdfs::path& root() const { return root_; }
  stdfs::path data(const char* name) const { return root_ / "_data" / name; }

  void write(std::vector<TrackV2> tracks) {
    library::LibraryCacheV2 cache;
    cache.last_scan = 7;
    cache.tracks = std::move(tracks);
    ASSERT_TRUE(test_support::store_library_cache(root_, cache).ok());
  }
  library::LibraryCacheV2 read() const {
    auto cache = library::LibraryCacheV2::deserialize(test_support::slurp(data("library.json")));
    EXPECT_TRUE(cache.ok()) << cache.error();
    return cache.ok() ? *cache : library::LibraryCacheV2{};
  }

 private:
  test_support::TempDir tmp_;
  stdfs::path root_ = tmp_.path() / "library";
};

// Codes from the file name: a name containing "bad" fails to decode; otherwise 40 codes seeded by
// the name's first letter after the last '/', so files starting with the same letter agree.
inline Result<acoustid::AcoustIdResult> fake_acoust_id(const stdfs::path& path) {
  const std::string name = path.filename().string();
  if (name.find("bad") != std::string::npos) return Error{"no audio data decoded"};
  acoustid::AcoustIdResult r;
  std::uint32_t seed = static_cast<unsigned char>(name.empty() ? 'x' : name[0]);
  for (int i = 0; i < 40; ++i) {
    seed = seed * 1103515245u + 12345u;
    r.codes.push_back((seed >> 8) & 0x7fff);
  }
  r.id = test_support::sha256_hex("fake:" + name);
  r.duration = 3.5;
  return r;
}

// A mono 16-bit WAV at 16 kHz: gliding tones with a little pseudo-random noise.
inline void write_wav(const stdfs::path& path, double seconds) {
  const std::uint32_t rate = 16000;
  const std::uint32_t frames = static_cast<std::uint32_t>(seconds * rate);
  std::string pcm;
  std::uint32_t lcg = 5;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    lcg = lcg * 1664525u + 1013904223u;
    const double noise = (static_cast<double>(lcg >> 8) / 16777216.0 - 0.5) * 0.05;
    const double v = 0.3 * std::sin(2 * M_PI * (300 + 900 * t) * t) +
                     0.2 * std::sin(2 * M_PI * (2500 - 400 * t) * t) + noise;
    const auto s = static_cast<std::int16_t>(std::lround(v * 32767));
    pcm.push_back(static_cast<char>(s & 0xff));
    pcm.push_back(static_cast<char>((s >> 8) & 0xff));
  }
  auto u32 = [](std::string& out, std::uint32_t v) {
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((v >> (8 * b)) & 0xff));
  };
  auto u16 = [](std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
  };
  std::string wav = "RIFF";
  u32(wav, 36 + static_cast<std::uint32_t>(pcm.size()));
  wav += "WAVEfmt ";
  u32(wav, 16);
  u16(wav, 1);
  u16(wav, 1);
  u32(wav, rate);
  u32(wav, rate * 2);
  u16(wav, 2);
  u16(wav, 16);
  wav += "data";
  u32(wav, static_cast<std::uint32_t>(pcm.size()));
  wav += pcm;
  test_support::put(path, wav);
}

}  // namespace vedided::duplicates::testing
