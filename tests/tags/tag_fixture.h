// Paths of the committed tag fixtures and a temporary folder for tests that write files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vedided::tags::testing {

inline std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(VEDIDED_FIXTURES_DIR) / "tags" / name;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vedided-tags-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  // Copies a fixture into the folder under `name`.
  std::filesystem::path copy(const std::string& fixture_name, const std::string& name) const {
    auto to = path_ / name;
    std::filesystem::copy_file(fixture(fixture_name), to);
    return to;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace vedided::tags::testing
