#include "editing/cache_cycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vedided::editing {
namespace {

using library::TrackV2;

TrackV2 track(const std::string& rel, const std::string& abs) {
  TrackV2 t;
  t.rel_path = rel;
  t.abs_path = abs;
  return t;
}

// The record an edit replaces: the first in track order whose relPath or absPath is the track's
// before the edit (compared exactly), or none, and the edit's record is appended.
TEST(FindRecord, FirstRecordByOldRelPathOrAbsPath) {
  std::vector<TrackV2> tracks = {track("x.mp3", "/lib/x.mp3"), track("old.mp3", "/lib/old.mp3"),
                                 track("y.mp3", "/lib/y.mp3"), track("old.mp3", "/lib/dup.mp3")};
  const struct {
    RecordPlace before;
    int found;  // index, or -1
  } cases[] = {
      {{"old.mp3", "/elsewhere"}, 1},  // by relPath, the first of two
      {{"nothing", "/lib/y.mp3"}, 2},  // by absPath
      {{"y.mp3", "/lib/x.mp3"}, 0},    // either: the first in track order
      {{"q.mp3", "/lib/q.mp3"}, -1},   // none
      {{"X.mp3", "/lib/x.mp3/"}, -1},  // exact texts only
  };
  for (const auto& c : cases) {
    TrackV2* found = find_record(tracks, c.before);
    EXPECT_EQ(found, c.found < 0 ? nullptr : &tracks[static_cast<size_t>(c.found)])
        << c.before.rel_path << " " << c.before.abs_path;
  }
}

}  // namespace
}  // namespace vedided::editing
