// Whole-file reads and writes for test fixtures, a folder's names and a file's permission bits;
// failures show up as empty or missing files.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vedided::test_support {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether the file at `p` holds `bytes` and nothing more, read at once (for files of tens of
// megabytes, which slurp reads slowly in a test build).
inline bool file_holds(const std::filesystem::path& p, const std::string& bytes) {
  std::ifstream in(p, std::ios::binary);
  std::string got(bytes.size() + 1, '\0');
  in.read(got.data(), static_cast<std::streamsize>(got.size()));
  return static_cast<std::size_t>(in.gcount()) == bytes.size() &&
         got.compare(0, bytes.size(), bytes) == 0;
}

// Writes `bytes` to `p`, creating its parent folders.
inline void put(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Makes `p` (and its parent folders) a file of `size` bytes that holds no data blocks: a store
// above its bound costs the disk nothing.
inline void sparse_file(const std::filesystem::path& p, std::uintmax_t size) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc).close();
  std::filesystem::resize_file(p, size);
}

// The names in `dir`, sorted: a test sees that no temporary was left behind.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The permission bits of `p` (0 when it cannot be looked at).
inline mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace vedided::test_support
