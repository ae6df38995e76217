// Helpers of the scan tests: a fixture library built from the audio fixtures in a temporary
// folder, a folder lister that refuses chosen folders (a refusal inside a whole scan, without the
// unprivileged child that real folder modes need when the tests run as root), a clock the test
// moves, and the events of a scan in a comparable form.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "scan/dir_walk.h"
#include "scan/scan_env.h"
#include "test_support/fixtures_dir.h"
#include "test_support/temp_dir.h"
#include "test_support/test_host.h"

namespace vedided::scan::testing {

namespace stdfs = std::filesystem;

inline stdfs::path fixture(const std::string& rel) {
  return stdfs::path(VEDIDED_FIXTURES_DIR) / rel;
}

inline void copy_fixture(const std::string& rel, const stdfs::path& to) {
  stdfs::create_directories(to.parent_path());
  stdfs::copy_file(fixture(rel), to, stdfs::copy_options::overwrite_existing);
}

inline void write_file(const stdfs::path& path, const std::string& bytes) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_whole(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lists through the real file system, but answers EACCES for the folders in `denied`.
class DenyingLister final : public DirLister {
 public:
  explicit DenyingLister(std::set<stdfs::path> denied) : denied_(std::move(denied)) {}
  int list(const stdfs::path& dir, std::vector<DirEntry>& out) override {
    if (denied_.contains(dir)) return EACCES;
    return system_dir_lister().list(dir, out);
  }

 private:
  std::set<stdfs::path> denied_;
};

// A monotonic clock that moves only when told; the wall clock reads a fixed base plus the same
// offset. Thread-safe.
class FakeClock final : public ScanClock {
 public:
  static constexpr std::uint64_t kWallBase = 1'700'000'000'000;
  std::chrono::steady_clock::time_point monotonic_now() override {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(offset_ms_.load()));
  }
  std::uint64_t wall_millis() override { return kWallBase + offset_ms_.load(); }
  void advance(std::chrono::milliseconds by) { offset_ms_ += by.count(); }

 private:
  std::atomic<std::int64_t> offset_ms_{0};
};

// One `scan_detail_progress` event without its time and path.
using Step = std::tuple<std::string, std::uint64_t, std::uint64_t, std::string>;

inline std::vector<Step> progress_steps(const std::vector<test_support::RecordedEvent>& events,
                                        bool with_per_file = true) {
  std::vector<Step> out;
  for (const auto& e : events) {
    if (e.name != "scan_detail_progress") continue;
    if (!with_per_file && !e.payload["path"].is_null()) continue;
    out.emplace_back(e.payload["phase"].get<std::string>(), e.payload["current"].get<uint64_t>(),
                     e.payload["total"].get<uint64_t>(), e.payload["message"].get<std::string>());
  }
  return out;
}

// The seven formats, the CUE album, a lyric file, an upper-case extension, files the scan must
// pass over, and a folder that the DenyingLister refuses.
struct FixtureLibrary {
  test_support::TempDir dir;
  stdfs::path root;

  FixtureLibrary() : root(dir.path() / "Music") {
    for (const char* ext : {"mp3", "wav", "m4a", "aac", "ogg", "flac", "opus"}) {
      copy_fixture(std::string("tags/tagged.") + ext, root / "formats" / (std::string("t.") + ext));
    }
    copy_fixture("cue/album.flac", root / "albums" / "album.flac");
    copy_fixture("cue/album.cue", root / "albums" / "album.cue");
    copy_fixture("tags/gbk.mp3", root / "Song.mp3");
    write_file(root / "Song.lrc", "[00:00.00]la\n");
    copy_fixture("tags/no_tag.flac", root / "UPPER.FLAC");
    write_file(root / "cover.jpg", "jpeg");
    write_file(root / "notes.txt", "text");
    copy_fixture("tags/tagged.mp3", root / "_data" / "inside.mp3");
    copy_fixture("tags/tagged.mp3", root / "Denied" / "hidden.mp3");
  }

  stdfs::path denied() const { return root / "Denied"; }
};

}  // namespace vedided::scan::testing
