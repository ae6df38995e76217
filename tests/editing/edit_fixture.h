// A library folder for the metadata and cover tests: a root with `_data`, audio fixtures copied in
// before any write, and the library root set in an AppState.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "library/cache_store.h"
#include "library/data_paths.h"
#include "library/library_cache.h"
#include "shell/app_state.h"
#include "test_support/files.h"
#include "test_support/fixtures_dir.h"
#include "test_support/library_cache_fixture.h"
#include "test_support/temp_dir.h"

namespace vedided::editing::testing {

inline std::filesystem::path tag_fixture(const std::string& name) {
  return std::filesystem::path(VEDIDED_FIXTURES_DIR) / "tags" / name;
}

class TagEditLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::canonical(dir_.path()) / "lib";
    std::filesystem::create_directories(library::data_dir_path(root_));
    ASSERT_TRUE(state_.library_root.set(root_).ok());
  }

  const std::filesystem::path& root() const { return root_; }
  shell::AppState& state() { return state_; }
  std::filesystem::path cache_file() const { return library::library_cache_path(root_); }
  std::filesystem::path outside() const { return std::filesystem::canonical(dir_.path()); }

  // Copies a fixture to `rel` under the root.
  std::filesystem::path add(const std::string& fixture, const std::string& rel) {
    auto to = root_ / rel;
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(tag_fixture(fixture), to);
    return to;
  }
  void store(const library::LibraryCacheV2& cache) {
    ASSERT_TRUE(test_support::store_library_cache(root_, cache).ok());
  }
  library::LibraryCacheV2 load() const {
    auto read = test_support::read_library_cache(root_);
    EXPECT_TRUE(read.ok() && read->has_value());
    return read.ok() && read->has_value() ? **read : library::LibraryCacheV2{};
  }

 private:
  test_support::TempDir dir_;
  std::filesystem::path root_;
  shell::AppState state_;
};

}  // namespace vedided::editing::testing
