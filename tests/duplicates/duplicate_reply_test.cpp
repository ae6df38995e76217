// The duplicate reply written from the grouped list: the same bytes as the records' own JSON for
// texts that need escaping, for a text that outgrows the room set aside, for groups whose
// relations were deferred, and for no groups at all.
#include "duplicates/duplicate_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json/json.h"
#include "duplicates/group_records.h"

namespace vedided::duplicates {
namespace {

TrackV2 track(std::string path, std::string hash, std::string title) {
  TrackV2 t;
  t.id = "id-" + path;
  t.name = path;
  t.rel_path = path;
  t.abs_path = "/lib/" + path;
  t.file_hash = std::move(hash);
  t.title = std::move(title);
  t.artist = "a";
  t.duration = 180.0;
  t.format = "mp3";
  t.bitrate = 320;
  t.source = "scanned";
  t.version = 2;
  return t;
}

std::vector<TrackV2> library(const std::string& odd_title) {
  return {
      track("q\"uote.mp3", "h1", "tab\there \\ back"),
      track("周杰伦/晴天.flac", "h1", "ctl\x01\x1f end"),
      track("plain.mp3", "h2", odd_title),
      track("other.mp3", "h2", "x"),
      track("song-1.mp3", "", "Same Song"),
      track("song-2.mp3", "", "same  song"),
  };
}

TEST(DuplicateReply, IsTheRecordsOwnTextByteForByte) {
  // The last title is all control characters: six bytes each once escaped, far beyond the room.
  for (const std::string& odd : {std::string("\""), std::string(20000, '\x02')}) {
    const std::vector<TrackV2> tracks = library(odd);
    for (bool defer : {false, true}) {
      GroupingHooks hooks;
      hooks.defer_possible_relations = defer;
      const PlacedGroups placed = group_duplicate_tracks(tracks, {}, {}, hooks);
      ASSERT_EQ(placed.certain_groups.size(), 2u);
      ASSERT_EQ(placed.possible_groups.size(), 1u);
      EXPECT_EQ(placed.possible_groups[0].file_relations.has_value(), !defer);
      EXPECT_EQ(duplicate_reply_text(tracks, placed),
                json::write_text(testing::grouped_records(tracks, {}, {}, hooks)))
          << odd.size() << " " << defer;
    }
  }
}

TEST(DuplicateReply, NoGroupsIsTwoEmptyLists) {
  EXPECT_EQ(duplicate_reply_text({}, {}), R"({"certainGroups":[],"possibleGroups":[]})");
  const std::vector<TrackV2> lonely = {track("a.mp3", "h", "t")};
  EXPECT_EQ(duplicate_reply_text(lonely, group_duplicate_tracks(lonely, {})),
            R"({"certainGroups":[],"possibleGroups":[]})");
}

}  // namespace
}  // namespace vedided::duplicates
