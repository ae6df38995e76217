// Small file helpers for the store tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "test_support/fixtures_dir.h"

namespace vedided::library::testing {

// A file that cannot be opened gives an empty string, not an error.
inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Creates missing parent folders and replaces old content. The temporary stream closes at the end
// of its statement, so the bytes can be read on return.
inline void put(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

inline const std::filesystem::path kFixtures =
    std::filesystem::path(VEDIDED_FIXTURES_DIR) / "duplicate_stores";

}  // namespace vedided::library::testing
