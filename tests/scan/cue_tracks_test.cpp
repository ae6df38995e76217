// The CUE step's look-up: a companion sheet is found in either of its names whatever the audio
// format, and a folder that cannot be listed is still searched.
#include <gtest/gtest.h>

#include "scan/cue_tracks.h"
#include "scan_fixture.h"

namespace vedided::scan {
namespace {

namespace stdfs = std::filesystem;

struct SheetCase {
  const char* folder;
  const char* audio;
  const char* sheet;  // written beside the audio file; empty: none
  bool refused;       // the folder's listing fails
  std::uint64_t virtual_tracks;
};

TEST(CueVirtualTracks, CompanionSheetsAreFoundAsBefore) {
  const SheetCase cases[] = {
      {"plain", "a.mp3", "a.cue", false, 3},     {"spaced", "b.ogg", "b .cue", false, 3},
      {"other", "c.mp3", "other.cue", false, 0}, {"none", "d.mp3", "", false, 0},
      {"refused", "e.mp3", "e.cue", true, 3},    {"flac", "f.flac", "f.cue", false, 3},
  };
  test_support::TempDir dir;
  const stdfs::path root = dir.path();
  std::set<stdfs::path> refused;
  TrackMap tracks;
  for (const SheetCase& c : cases) {
    const stdfs::path audio = root / c.folder / c.audio;
    testing::copy_fixture("tags/tagged.mp3", audio);
    if (*c.sheet != 0) testing::copy_fixture("cue/album.cue", root / c.folder / c.sheet);
    if (c.refused) refused.insert(root / c.folder);
    library::TrackV2 t;
    t.rel_path = std::string(c.folder) + "/" + c.audio;
    t.abs_path = audio.string();
    t.duration = 100.0;
    t.source = "scanned";
    t.version = 2;
    tracks.emplace(t.rel_path, t);
  }
  testing::DenyingLister lister(refused);
  WorkerPool pool(4);
  std::uint64_t expected = 0;
  for (const SheetCase& c : cases) expected += c.virtual_tracks;
  EXPECT_EQ(build_cue_virtual_tracks(tracks, root, pool, lister), expected);
  for (const SheetCase& c : cases) {
    const std::string rel = std::string(c.folder) + "/" + c.audio;
    for (int n = 1; n <= 3; ++n) {
      EXPECT_EQ(tracks.count(rel + "#track" + std::to_string(n)), c.virtual_tracks > 0 ? 1u : 0u)
          << rel << " " << n;
    }
    EXPECT_EQ(tracks.count(rel), 1u);  // the parent stays
  }
}

}  // namespace
}  // namespace vedided::scan
