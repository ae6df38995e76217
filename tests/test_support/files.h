// Whole-file reads and writes for test fixtures; failures show up as empty or missing files.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vedided::test_support {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes `bytes` to `p`, creating its parent folders.
inline void put(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

}  // namespace vedided::test_support
