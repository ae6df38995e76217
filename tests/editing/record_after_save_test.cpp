// The record that the metadata edits reply (and the single-track edit stores) describes the file
// the save wrote, and library.json is written beneath the library root that the command checked:
// a track swapped for a link to an outside file right after the save, a root swapped for a link
// to another library right after it, and a swapper racing the edits bring no outside value into
// a reply or a cache, and no write into another folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "edit_fixture.h"
#include "editing/batch_metadata.h"
#include "editing/track_metadata.h"
#include "library/cache_store.h"
#include "tags/tag_writer.h"
#include "tags/track_tags.h"
#include "test_support/files.h"
#include "test_support/library_cache_fixture.h"
#include "test_support/link_swapper.h"

namespace vedided::editing {
namespace {

namespace stdfs = std::filesystem;
using test_support::slurp;

constexpr const char* kOutside = "OUTSIDE";

// The system's tag writer, with `after` run once right after its first save returned: the moment
// between the save and the command's read-back of the record and its cache write.
class AfterSaveWriter final : public tags::TagWriteBackend {
 public:
  explicit AfterSaveWriter(std::function<void()> after)
      : TagWriteBackend(fs::system_env()), after_(std::move(after)) {}
  Status write(const tags::TagEdit& edit, tags::FileType type, const tags::SaveRoot& root,
               const stdfs::path& path, tags::SavedTrack* saved) override {
    Status s = tags::taglib_tag_writer().write(edit, type, root, path, saved);
    if (s.ok() && after_) std::exchange(after_, nullptr)();
    return s;
  }

 private:
  std::function<void()> after_;
};

// A metadata edit of `file` setting the album "Inside": its record, nothing when the batch edit
// skipped the file, or its error.
struct Command {
  const char* name;
  Result<std::optional<library::TrackV2>> (*run)(shell::AppState&, const stdfs::path& file,
                                                 tags::TagWriteBackend& writer, bool grow);
};

const Command kCommands[] = {
    {"update_track_metadata",
     [](shell::AppState& state, const stdfs::path& file, tags::TagWriteBackend& writer,
        bool grow) -> Result<std::optional<library::TrackV2>> {
       TrackMetadataUpdate update;
       update.abs_path = file.string();
       update.title = grow ? std::string(30000, 'G') : "New";
       update.album = "Inside";
       EditSeams seams;
       seams.tags = &writer;
       auto edited = update_track_metadata(state, update, seams);
       if (!edited) return std::move(edited).take_error();
       return std::optional<library::TrackV2>(std::move(*edited));
     }},
    {"batch_update_metadata",
     [](shell::AppState& state, const stdfs::path& file, tags::TagWriteBackend& writer,
        bool grow) -> Result<std::optional<library::TrackV2>> {
       auto records = batch_update_metadata(
           state, {file.string()}, grow ? std::string(30000, 'G') : "Artist", "Inside", writer);
       if (!records) return std::move(records).take_error();
       if (records->empty()) return std::optional<library::TrackV2>();
       return std::optional<library::TrackV2>(std::move(records->front()));
     }},
};

bool holds_outside(const std::optional<std::string>& field) {
  return field && field->find(kOutside) != std::string::npos;
}

bool holds_outside(const library::TrackV2& t) {
  return holds_outside(t.title) || holds_outside(t.artist) || holds_outside(t.album);
}

class RecordAfterSave : public testing::TagEditLibrary {
 protected:
  // A tagged track in the library, and an outside file whose tag says OUTSIDE everywhere.
  void SetUp() override {
    TagEditLibrary::SetUp();
    track_ = add("tagged.mp3", "Album/a.mp3");
    victim_ = outside() / "victim.mp3";
    stdfs::copy_file(testing::tag_fixture("tagged.mp3"), victim_);
    tags::TagEdit outside_tag;
    for (tags::ItemKey key :
         {tags::ItemKey::kTrackTitle, tags::ItemKey::kTrackArtist, tags::ItemKey::kAlbumTitle}) {
      outside_tag.insert_text(key,
                              std::string(kOutside) + " " + std::string(tags::item_key_name(key)));
    }
    ASSERT_TRUE(tags::save_tag_to_file(outside_tag, tags::FileType::kMpeg, outside(), victim_,
                                       tags::taglib_tag_writer())
                    .ok());
    victim_bytes_ = slurp(victim_);
  }

  void fresh_track() {
    stdfs::remove(track_);
    stdfs::copy_file(testing::tag_fixture("tagged.mp3"), track_);
  }

  void expect_victim_untouched() const { EXPECT_EQ(slurp(victim_), victim_bytes_); }
  void expect_cache_clean() const {
    if (!stdfs::exists(cache_file())) return;
    EXPECT_EQ(slurp(cache_file()).find(kOutside), std::string::npos);
  }

  stdfs::path track_;
  stdfs::path victim_;
  std::string victim_bytes_;
};

TEST_F(RecordAfterSave, ATrackSwappedForAnOutsideLinkRightAfterTheSaveGivesNoOutsideValue) {
  for (const bool grow : {false, true}) {
    for (const Command& c : kCommands) {
      SCOPED_TRACE(std::string(c.name) + (grow ? ", growing edit" : ", small edit"));
      fresh_track();
      AfterSaveWriter writer([&] {
        stdfs::remove(track_);
        stdfs::create_symlink(victim_, track_);
      });
      auto edited = c.run(state(), track_, writer, grow);
      ASSERT_TRUE(edited.ok()) << edited.error();
      ASSERT_TRUE(edited->has_value());
      const library::TrackV2& record = **edited;
      EXPECT_EQ(record.album, "Inside");
      EXPECT_FALSE(holds_outside(record)) << record.album.value_or("");
      expect_cache_clean();
      expect_victim_untouched();
      stdfs::remove(track_);
    }
  }
  // The single-track edit stored its record: the edited values, under the track's own path.
  const library::LibraryCacheV2 cache = load();
  ASSERT_EQ(cache.tracks.size(), 1u);
  EXPECT_EQ(cache.tracks[0].album, "Inside");
  EXPECT_EQ(cache.tracks[0].rel_path, "Album/a.mp3");
}

// The reply's tags are what the save's read-back read of the file it wrote: another program's
// change of the tag right after the save (here the tag library's own save of another title and
// album into the same file) is not read into the reply as if the edit had written it.
TEST_F(RecordAfterSave, TheReplyShowsWhatTheSaveWroteNotALaterChange) {
  const std::optional<std::string> fixture_title = tags::read_track_tags(track_).title;
  for (const bool grow : {false, true}) {
    for (const Command& c : kCommands) {
      SCOPED_TRACE(std::string(c.name) + (grow ? ", growing edit" : ", small edit"));
      fresh_track();
      AfterSaveWriter writer([&] {
        tags::TagEdit meanwhile;
        meanwhile.insert_text(tags::ItemKey::kTrackTitle, "Meanwhile");
        meanwhile.insert_text(tags::ItemKey::kAlbumTitle, "Meanwhile");
        ASSERT_TRUE(tags::save_tag_to_file(meanwhile, tags::FileType::kMpeg, root(), track_,
                                           tags::taglib_tag_writer())
                        .ok());
      });
      auto edited = c.run(state(), track_, writer, grow);
      ASSERT_TRUE(edited.ok()) << edited.error();
      ASSERT_TRUE(edited->has_value());
      const library::TrackV2& record = **edited;
      EXPECT_EQ(record.album, "Inside");
      EXPECT_EQ(record.title,
                c.run == kCommands[0].run
                    ? std::optional<std::string>(grow ? std::string(30000, 'G') : "New")
                    : fixture_title);
      EXPECT_EQ(tags::read_track_tags(track_).album, "Meanwhile");
    }
  }
}

TEST_F(RecordAfterSave, ARootSwappedForALinkRightAfterTheSaveWritesNoOtherLibrary) {
  // Another library with its own cache, which the swapped-in link leads to.
  const stdfs::path other = outside() / "other";
  stdfs::create_directories(library::data_dir_path(other));
  library::LibraryCacheV2 theirs;
  theirs.tracks.emplace_back();
  theirs.tracks[0].id = "theirs";
  theirs.tracks[0].rel_path = "theirs.mp3";
  ASSERT_TRUE(test_support::store_library_cache(other, theirs).ok());
  const std::string their_bytes = slurp(library::library_cache_path(other));
  const auto their_names = test_support::names_in(library::data_dir_path(other));
  const stdfs::path moved = root().string() + ".moved";

  for (const bool grow : {false, true}) {
    SCOPED_TRACE(grow ? "growing edit" : "small edit");
    fresh_track();
    AfterSaveWriter writer([&] {
      stdfs::rename(root(), moved);
      stdfs::create_directory_symlink(other, root());
    });
    auto edited = kCommands[0].run(state(), track_, writer, grow);
    stdfs::remove(root());
    stdfs::rename(moved, root());
    // The tag is saved: the edit stands and its record is the edited file's; only the cache
    // cannot be written where the root was.
    ASSERT_TRUE(edited.ok()) << edited.error();
    ASSERT_TRUE(edited->has_value());
    EXPECT_EQ((*edited)->album, "Inside");
    EXPECT_EQ(slurp(library::library_cache_path(other)), their_bytes);
    EXPECT_EQ(test_support::names_in(library::data_dir_path(other)), their_names);
    EXPECT_EQ(test_support::names_in(other), (std::vector<std::string>{"_data"}));
  }
}

// A swapper keeps turning the track's folder into a link to an outside folder, where the same
// name holds the outside file, and back, while both edits run on both roads: no reply and no
// cache holds an outside value, and the outside file stays. (The folder is swapped rather than
// the track itself: renaming the track would change it under every edit, which refuses then.)
// Edits that answered with a record and links swapped in are both counted.
TEST_F(RecordAfterSave, ARacingSwapperBringsNoOutsideValueIntoARecordOrTheCache) {
  const stdfs::path elsewhere = outside() / "elsewhere";
  stdfs::create_directories(elsewhere);
  stdfs::copy_file(victim_, elsewhere / track_.filename());
  int records = 0, outside_values = 0;
  unsigned long swaps = 0;
  {
    test_support::LinkSwapper swapper(track_.parent_path(), elsewhere);
    const test_support::RaceRounds rounds(400);
    for (int i = 0; rounds.go_on(i, records > 0 && swapper.swaps() > 0); ++i) {
      const Command& c = kCommands[i % 2];
      auto edited = c.run(state(), track_, tags::taglib_tag_writer(), i % 4 >= 2);
      if (!edited.ok() || !edited->has_value()) continue;
      ++records;
      if (holds_outside(**edited)) ++outside_values;
    }
    swaps = swapper.swaps();
  }
  EXPECT_EQ(outside_values, 0);
  expect_cache_clean();
  expect_victim_untouched();
  EXPECT_EQ(slurp(elsewhere / track_.filename()), victim_bytes_);
  EXPECT_EQ(test_support::names_in(elsewhere), std::vector<std::string>{"a.mp3"});
  EXPECT_GT(records, 0);
  EXPECT_GT(swaps, 0u);
}

}  // namespace
}  // namespace vedided::editing
