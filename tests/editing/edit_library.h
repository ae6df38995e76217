// A library folder for editing-command tests: a canonical root "music" in a temporary folder with
// its `_data` folder, set as the AppState's root of a dispatcher over the editing commands, and
// helpers to store and reload its library cache.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "editing/commands.h"
#include "library/cache_store.h"
#include "library/data_paths.h"
#include "library/library_cache.h"
#include "library/track.h"
#include "library/track_identity.h"
#include "shell/dispatch_fixture.h"
#include "test_support/files.h"
#include "test_support/library_cache_fixture.h"
#include "test_support/temp_dir.h"

namespace vedided::editing::testing {

class EditLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::canonical(tmp_.path()) / "music";
    std::filesystem::create_directories(library::data_dir_path(root_));
    ASSERT_TRUE(fx_.state().library_root.set(root_).ok());
  }

  // A scanned-style record of the file at `rel` under the root.
  library::TrackV2 record(const std::string& rel, const std::string& acoust = "") const {
    library::TrackV2 t;
    t.rel_path = rel;
    t.id = library::track_id_from_rel_path(rel);
    t.abs_path = (root_ / rel).string();
    t.name = std::filesystem::path(rel).filename().string();
    t.file_hash = "hash-" + rel;
    t.acoust_id = acoust;
    t.source = "scanned";
    t.version = 2;
    return t;
  }

  std::filesystem::path cache_file() const { return library::library_cache_path(root_); }
  void store(const library::LibraryCacheV2& cache) const {
    ASSERT_TRUE(test_support::store_library_cache(root_, cache).ok());
  }
  void store_tracks(std::vector<library::TrackV2> tracks) const {
    library::LibraryCacheV2 cache;
    cache.last_scan = 7;
    cache.tracks = std::move(tracks);
    store(cache);
  }
  library::LibraryCacheV2 load() const {
    auto read = test_support::read_library_cache(root_);
    EXPECT_TRUE(read.ok() && read->has_value());
    return read.ok() && read->has_value() ? **read : library::LibraryCacheV2{};
  }

  // The reply of a call, "ERR:" + the text of a failure.
  std::string call(const std::string& name, nlohmann::json args) {
    return fx_.reply_text(name, std::move(args));
  }
  // The parsed reply of a call that must succeed.
  nlohmann::json call_ok(const std::string& name, nlohmann::json args) {
    const std::string reply = call(name, std::move(args));
    EXPECT_FALSE(reply.starts_with("ERR:")) << reply;
    return reply.starts_with("ERR:") ? nlohmann::json() : nlohmann::json::parse(reply);
  }

  test_support::TempDir tmp_;
  std::filesystem::path root_;
  shell::testing::DispatchFixture fx_{commands()};
};

}  // namespace vedided::editing::testing
