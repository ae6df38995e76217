// A generated library for the benchmarks: tracks as the scan makes them (tags, some Chinese,
// hashes, duration and bit rate) and a library.json of them written one record at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "common/digest.h"
#include "library/data_paths.h"
#include "library/track.h"

namespace vedided::bench {

// The SHA-256 of `bytes` as lowercase hex: a hash-shaped text for generated records.
inline std::string sha256_hex_of(std::string_view bytes) {
  Digest d(Digest::Kind::kSha256);
  d.update(bytes);
  return d.hex_digest();
}

// A track as the scan makes it: tags (some Chinese), hashes, duration and bit rate.
inline library::TrackV2 make_track(int i) {
  library::TrackV2 t;
  const std::string artist = "Artist " + std::to_string(i % 997) + " 乐队";
  const std::string album = "Album " + std::to_string(i % 4093);
  const std::string title = "歌曲 Title " + std::to_string(i);
  t.name = artist + " - " + title + ".flac";
  t.rel_path = artist + "/" + album + "/" + t.name;
  t.abs_path = "/home/me/Music/" + t.rel_path;
  t.id = md5_hex(t.rel_path);
  t.size = 20000000 + static_cast<std::uint64_t>(i) * 137;
  t.last_modified = 1700000000000 + static_cast<std::uint64_t>(i) * 1000;
  t.file_hash = sha256_hex_of(t.rel_path);
  t.acoust_id = sha256_hex_of("acoustic " + std::to_string(i % 45000));
  t.duration = 180.0 + (i % 240) + 0.25;
  t.format = "flac";
  t.bitrate = 900 + static_cast<std::uint32_t>(i % 100);
  t.title = title;
  t.artist = artist;
  t.album = album;
  t.year = std::to_string(1980 + i % 45);
  t.genre = i % 2 ? "Pop" : "流行";
  t.track_number = static_cast<std::uint32_t>(i % 20 + 1);
  t.source = "scanned";
  t.version = 2;
  t.system_modified_at = t.last_modified;
  t.has_lyric = i % 3 == 0;
  return t;
}

// Writes the library one record at a time, so that making it costs little memory.
inline std::uintmax_t make_library(const std::filesystem::path& root, int tracks = 50000) {
  std::filesystem::create_directories(root / "_data");
  std::ofstream out(library::library_cache_path(root), std::ios::binary);
  out << R"({"version":2,"lastScan":1700000000000,"tracks":[)";
  std::string buf;
  for (int i = 0; i < tracks; ++i) {
    buf.clear();
    if (i > 0) buf += ',';
    make_track(i).serialize(buf);
    out << buf;
  }
  out << "]}";
  out.close();
  return std::filesystem::file_size(library::library_cache_path(root));
}

}  // namespace vedided::bench
