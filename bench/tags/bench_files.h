// Files for the tag benchmarks: a scratch folder removed at exit, copies of the tagged fixtures
// grown to the size of real tracks (a few megabytes) while staying valid for the tag library, and
// the floor that whole-file rewrites are held against (a bare copy with its fsync).
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/fs.h"

namespace vedided::bench {

// A field of /proc/self/status ("VmRSS:", "VmHWM:") in MiB.
inline double status_mib(const char* field) {
  std::ifstream in("/proc/self/status");
  const size_t length = std::char_traits<char>::length(field);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, length, field) == 0) {
      return std::strtod(line.c_str() + length, nullptr) / 1024.0;
    }
  }
  return 0;
}

// Resets the peak of resident memory to what is resident now, and returns that.
inline double reset_peak_memory() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_mib("VmRSS:");
}

inline double peak_memory_mib() { return status_mib("VmHWM:"); }

// The processor time of the process so far (every thread, user and system), in milliseconds.
inline double cpu_ms() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

inline double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Copies `from` into a new file `to` with its fsync: what any whole-file rewrite must do at least.
inline bool bare_copy(const std::filesystem::path& from, const std::filesystem::path& to) {
  const Result<std::string> bytes = fs::read_file(from);
  if (!bytes) return false;
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = fs::system_env().write(fd, *bytes) == 0 && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

class Scratch {
 public:
  Scratch() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vedided-tagbench-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  ~Scratch() { std::filesystem::remove_all(dir_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

inline std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_all(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

namespace detail {

inline uint32_t get_be32(const std::string& b, size_t at) {
  return (uint32_t{static_cast<unsigned char>(b[at])} << 24) |
         (uint32_t{static_cast<unsigned char>(b[at + 1])} << 16) |
         (uint32_t{static_cast<unsigned char>(b[at + 2])} << 8) |
         uint32_t{static_cast<unsigned char>(b[at + 3])};
}

inline void put_le(std::string& b, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

inline uint32_t ogg_crc(const std::string& page) {
  uint32_t crc = 0;
  for (unsigned char c : page) {
    crc ^= uint32_t{c} << 24;
    for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
  }
  return crc;
}

// An Ogg stream whose audio pages are repeated until it holds `size` bytes: every page renumbered
// and its checksum recomputed, the last one ending the stream.
inline std::string grown_ogg(const std::string& in, size_t size) {
  std::string head, audio;
  size_t at = 0;
  int page = 0;
  while (at + 27 <= in.size()) {
    const size_t segments = static_cast<unsigned char>(in[at + 26]);
    size_t length = 27 + segments;
    for (size_t s = 0; s < segments; ++s) length += static_cast<unsigned char>(in[at + 27 + s]);
    (page < 2 ? head : audio) += in.substr(at, length);
    at += length;
    ++page;
  }
  std::string out = head;
  uint32_t sequence = 2;
  uint64_t granule = 0;
  while (out.size() < size) {
    for (size_t a = 0; a + 27 <= audio.size();) {
      const size_t segments = static_cast<unsigned char>(audio[a + 26]);
      size_t length = 27 + segments;
      for (size_t s = 0; s < segments; ++s) length += static_cast<unsigned char>(audio[a + 27 + s]);
      std::string p = audio.substr(a, length);
      a += length;
      p[5] = 0;
      granule += 1024;
      put_le(p, 6, granule, 8);
      put_le(p, 18, sequence++, 4);
      put_le(p, 22, 0, 4);
      if (out.size() + p.size() >= size) p[5] = 4;  // the last page
      put_le(p, 22, ogg_crc(p), 4);
      out += p;
      if (p[5] == 4) return out;
    }
  }
  return out;
}

// An MP4 file whose media data atom is padded to make the file `size` bytes (the sample offsets
// stay valid: the data only grows at its end).
inline std::string grown_mp4(const std::string& in, size_t size) {
  for (size_t at = 0; at + 8 <= in.size();) {
    const uint32_t length = get_be32(in, at);
    if (length < 8) break;
    if (in.compare(at + 4, 4, "mdat") == 0 && size > in.size()) {
      const size_t extra = size - in.size();
      std::string out =
          in.substr(0, at + length) + std::string(extra, '\0') + in.substr(at + length);
      const uint32_t grown = length + static_cast<uint32_t>(extra);
      for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(grown >> (24 - 8 * i));
      // Chunk offsets after the media data would move; the fixtures keep moov after mdat, whose
      // offsets point before the padding.
      return out;
    }
    at += length;
  }
  return in;
}

}  // namespace detail

// The fixture `name` (tests/fixtures/tags) grown to about `size` bytes: Ogg pages repeated, MP4
// media data padded, anything else followed by bytes its tag library never reads as tags.
inline std::string grown_fixture(const std::string& name, size_t size) {
  const std::string in = read_all(std::filesystem::path(VEDIDED_FIXTURES_DIR) / "tags" / name);
  const std::string ext = std::filesystem::path(name).extension().string();
  if (ext == ".ogg" || ext == ".opus") return detail::grown_ogg(in, size);
  if (ext == ".m4a") return detail::grown_mp4(in, size);
  std::string out = in;
  uint32_t x = 12345;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    out += static_cast<char>((x >> 16) & 0x7f);  // never FF: no false MPEG frame sync
  }
  return out;
}

}  // namespace vedided::bench
