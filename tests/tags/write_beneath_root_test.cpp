// The tag write stays beneath the library root: a track swapped for a link that leads outside, or
// a folder of its way swapped so, makes the write fail and leaves the outside file byte for byte,
// on both roads (in place and whole file) and under a swapper that keeps racing the writes; a link
// that stays inside the root still has its target written. And a file whose ID3v2 size runs past
// its end is refused and left as it was, rather than cut down to the new tag.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tag_fixture.h"
#include "tags/tag_writer.h"
#include "tags/track_tags.h"
#include "test_support/files.h"
#include "test_support/link_swapper.h"

namespace vedided::tags {
namespace {

using test_support::names_in;
using test_support::put;
using test_support::slurp;
using testing::fitting_edit;
using testing::TempDir;
using testing::title_edit;
namespace stdfs = std::filesystem;

const std::string kEscaped = "save tag failed: path leads outside the root folder";

// A title far past any padding: the whole file is written anew.
TagEdit growing_edit() { return title_edit(std::string(30000, 'G')); }

// lib/ (the root) with sub/a.mp3, and outside/ beside it with a.mp3 and victim.mp3.
struct Library {
  TempDir dir;
  stdfs::path root = dir.path() / "lib";
  stdfs::path track = root / "sub" / "a.mp3";
  stdfs::path outside = dir.path() / "outside";
  std::string bytes = slurp(testing::fixture("tagged.mp3"));

  Library() {
    put(track, bytes);
    put(outside / "a.mp3", bytes);
    put(outside / "victim.mp3", bytes);
  }
  void expect_outside_untouched() const {
    EXPECT_EQ(names_in(outside), (std::vector<std::string>{"a.mp3", "victim.mp3"}));
    EXPECT_EQ(slurp(outside / "a.mp3"), bytes);
    EXPECT_EQ(slurp(outside / "victim.mp3"), bytes);
  }
};

struct Swap {
  const char* name;
  void (*apply)(const Library&);
};

const Swap kSwaps[] = {
    {"the track for an absolute link",
     [](const Library& l) {
       stdfs::remove(l.track);
       stdfs::create_symlink(l.outside / "victim.mp3", l.track);
     }},
    {"the track for a relative link",
     [](const Library& l) {
       stdfs::remove(l.track);
       stdfs::create_symlink("../../outside/victim.mp3", l.track);
     }},
    {"its folder for a link",
     [](const Library& l) {
       stdfs::rename(l.track.parent_path(), l.root / "sub.real");
       stdfs::create_symlink(l.outside, l.track.parent_path());
     }},
};

// The swap lands between the page path's check and the write: the writer is the first to look.
TEST(WriteBeneathRoot, ALinkSwappedInLeadsNoWriteOutside) {
  for (const bool grow : {false, true}) {
    for (const Swap& swap : kSwaps) {
      SCOPED_TRACE(std::string(swap.name) + (grow ? ", whole file" : ", in place"));
      Library lib;
      const TagEdit edit = grow ? growing_edit() : fitting_edit(lib.track);
      swap.apply(lib);
      const Status s =
          save_tag_to_file(edit, FileType::kMpeg, lib.root, lib.track, taglib_tag_writer());
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error(), kEscaped);
      lib.expect_outside_untouched();
    }
  }
}

// A swapper that keeps turning the track's folder into a link to the outside folder and back
// while edits of both roads run: whatever each edit answers, nothing outside changes. Saves made
// and links swapped in are both counted, so the race cannot pass by having either side idle.
TEST(WriteBeneathRoot, ARacingSwapperLeadsNoWriteOutside) {
  Library lib;
  int saved = 0;
  unsigned long swaps = 0;
  {
    test_support::LinkSwapper swapper(lib.track.parent_path(), lib.outside);
    // 400 edits, and more until one has been saved and a link swapped in: on a loaded machine the
    // swapper can win every race of the first few hundred.
    const test_support::RaceRounds rounds(400);
    for (int i = 0; rounds.go_on(i, saved > 0 && swapper.swaps() > 0); ++i) {
      // A long title, then short ones: one whole-file write and three in place, in turn.
      const TagEdit edit = i % 4 == 0 ? growing_edit() : title_edit("t" + std::to_string(i % 4));
      if (save_tag_to_file(edit, FileType::kMpeg, lib.root, lib.track, taglib_tag_writer()).ok())
        ++saved;
    }
    swaps = swapper.swaps();
  }
  lib.expect_outside_untouched();
  EXPECT_GT(saved, 0);
  EXPECT_GT(swaps, 0u);
}

// A link inside the root is followed once: its target gets the tag and the link stays a link.
TEST(WriteBeneathRoot, ALinkInsideTheRootHasItsTargetWritten) {
  for (const bool grow : {false, true}) {
    for (const bool absolute : {false, true}) {
      SCOPED_TRACE(std::string(absolute ? "absolute" : "relative") + (grow ? ", whole" : ""));
      Library lib;
      const stdfs::path link = lib.root / "link.mp3";
      stdfs::create_symlink(absolute ? lib.track : stdfs::path("sub/a.mp3"), link);
      const TagEdit edit = grow ? growing_edit() : fitting_edit(lib.track);
      const Status s = save_tag_to_file(edit, FileType::kMpeg, lib.root, link, taglib_tag_writer());
      ASSERT_TRUE(s.ok()) << s.error();
      EXPECT_TRUE(stdfs::is_symlink(link));
      EXPECT_EQ(read_track_tags(lib.track).title, edit.changes()[0].text);
      EXPECT_EQ(names_in(lib.track.parent_path()), std::vector<std::string>{"a.mp3"});
      lib.expect_outside_untouched();
    }
  }
}

// The audio of a fixture: everything after its ID3v2 tag.
std::string frames_of(const std::string& fixture) {
  const std::string bytes = slurp(testing::fixture(fixture));
  if (bytes.compare(0, 3, "ID3") != 0) return bytes;
  const auto* h = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = (size_t{h[6]} << 21) | (size_t{h[7]} << 14) | (size_t{h[8]} << 7) | h[9];
  return bytes.substr(10 + size);
}

// A 10-byte ID3v2.4 head whose synchsafe size is `size`.
std::string id3_head(size_t size) {
  std::string h = "ID3\x04";
  h += '\0';
  h += '\0';
  for (int shift : {21, 14, 7, 0}) h += static_cast<char>((size >> shift) & 0x7f);
  return h;
}

// The fixture with the size in its ID3v2 head set so that the tag ends exactly at the end of
// the file: its frames stay valid, and the audio lies inside what the size claims.
std::string tag_to_the_end(const std::string& fixture) {
  std::string bytes = slurp(testing::fixture(fixture));
  EXPECT_EQ(bytes.compare(0, 3, "ID3"), 0) << fixture << " has no ID3v2 head";
  bytes.replace(6, 4, id3_head(bytes.size() - 10).substr(6));
  return bytes;
}

TEST(WriteBeneathRoot, ATagSizeThatReachesOrRunsPastTheEndIsRefusedAndTheFileKept) {
  struct Case {
    const char* name;
    const char* fixture;
    FileType type;
    bool at_end;  // the size ends exactly at the end, else 5,000 bytes past it
  } cases[] = {
      {"MP3, past the end", "tagged.mp3", FileType::kMpeg, false},
      {"ADTS, past the end", "tagged.aac", FileType::kAac, false},
      {"MP3, at the end", "tagged.mp3", FileType::kMpeg, true},
      {"ADTS, at the end", "tagged.aac", FileType::kAac, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const stdfs::path file = dir.path() / (std::string("long_tag.") + c.fixture);
    const std::string frames = frames_of(c.fixture);
    const std::string bytes =
        c.at_end ? tag_to_the_end(c.fixture) : id3_head(frames.size() + 5000) + frames;
    put(file, bytes);
    const std::string refused =
        "save tag failed: " + std::string(c.at_end ? kSizeReachesEnd : kSizePastEnd);
    for (const TagEdit& edit : {title_edit("New"), growing_edit()}) {
      const Status s = save_tag_to_file(edit, c.type, dir.path(), file, taglib_tag_writer());
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error(), refused);
      EXPECT_EQ(slurp(file), bytes);
    }
    EXPECT_EQ(names_in(dir.path()).size(), 1u);
  }
}

}  // namespace
}  // namespace vedided::tags
