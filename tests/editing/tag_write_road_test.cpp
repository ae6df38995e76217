// The three commands that save a tag (the single-track edit, the batch edit and the cover apply)
// hand the library root to the tag writer: a track swapped for a link to a file outside the root
// after the command checked its path leads no write there. And an MP3 whose ID3v2 size reaches
// or runs past its end, a WAV whose save would change its audio and an MP3 whose tag other readers
// would not find are refused by each of them and left byte for byte; so are tags whose items the
// tag library would lose, while what it can keep is saved with every other item.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "edit_fixture.h"
#include "editing/batch_metadata.h"
#include "editing/cover_art.h"
#include "editing/track_metadata.h"
#include "held_writer.h"
#include "tags/audio_fixture.h"
#include "tags/fragment_index.h"
#include "tags/tag_shapes.h"
#include "tags/tag_writer.h"
#include "tags/track_tags.h"

namespace vedided::editing {
namespace {

namespace stdfs = std::filesystem;
using test_support::put;
using test_support::slurp;

using testing::HeldWriter;

// A command that saves a tag into `file` through `writer`: its error, or "" on success (the
// batch edit, which skips a file it cannot save, answers "skipped").
struct Command {
  const char* name;
  std::string (*run)(shell::AppState&, const stdfs::path& file, tags::TagWriteBackend& writer,
                     bool grow);
};

std::string error_of(const Status& s) { return s.ok() ? "" : s.error(); }

const Command kCommands[] = {
    {"update_track_metadata",
     [](shell::AppState& state, const stdfs::path& file, tags::TagWriteBackend& writer, bool grow) {
       TrackMetadataUpdate update;
       update.abs_path = file.string();
       update.title = grow ? std::string(30000, 'G') : "New";
       EditSeams seams;
       seams.tags = &writer;
       auto edited = update_track_metadata(state, update, seams);
       return edited.ok() ? std::string() : edited.error();
     }},
    {"batch_update_metadata",
     [](shell::AppState& state, const stdfs::path& file, tags::TagWriteBackend& writer, bool grow) {
       auto records = batch_update_metadata(state, {file.string()},
                                            grow ? std::string(30000, 'G') : "Batch artist",
                                            "Batch album", writer);
       if (!records.ok()) return records.error();
       return records->empty() ? std::string("skipped") : std::string();
     }},
    {"apply_cover_art",
     [](shell::AppState& state, const stdfs::path& file, tags::TagWriteBackend& writer, bool grow) {
       std::vector<std::uint8_t> image(grow ? 40000 : 3, 0xFF);
       return error_of(apply_cover_art(state, file.string(), image, writer));
     }},
};

class TagWriteRoad : public testing::TagEditLibrary {};

TEST_F(TagWriteRoad, ALinkSwappedInAfterThePathCheckLeadsNoWriteOutside) {
  for (const bool grow : {false, true}) {
    for (const Command& c : kCommands) {
      SCOPED_TRACE(std::string(c.name) + (grow ? ", growing edit" : ", small edit"));
      const stdfs::path track = root() / "Album" / "a.mp3";
      stdfs::remove(track);
      add("tagged.mp3", "Album/a.mp3");
      const stdfs::path victim = outside() / "victim.mp3";
      stdfs::remove(victim);
      stdfs::copy_file(testing::tag_fixture("tagged.mp3"), victim);
      const std::string victim_bytes = slurp(victim);
      const auto outside_names = test_support::names_in(outside());

      HeldWriter writer([&] {
        stdfs::remove(track);
        stdfs::create_symlink(victim, track);
      });
      const std::string error = c.run(state(), track, writer, grow);
      EXPECT_TRUE(error == "save tag failed: path leads outside the root folder" ||
                  error == "skipped")
          << error;
      EXPECT_EQ(slurp(victim), victim_bytes);
      EXPECT_EQ(test_support::names_in(outside()), outside_names);
    }
  }
}

// A 10-byte ID3v2.4 head whose synchsafe size is `size`.
std::string id3_head(size_t size) {
  std::string head = "ID3\x04";
  head += std::string(2, '\0');
  for (int shift : {21, 14, 7, 0}) head += static_cast<char>((size >> shift) & 0x7f);
  return head;
}

TEST_F(TagWriteRoad, AnMp3WhoseTagSizeReachesOrRunsPastItsEndIsLeftAsItWas) {
  const std::string tagged = slurp(testing::tag_fixture("tagged.mp3"));
  const auto* h = reinterpret_cast<const unsigned char*>(tagged.data());
  const size_t tag_end =
      10 + ((size_t{h[6]} << 21) | (size_t{h[7]} << 14) | (size_t{h[8]} << 7) | h[9]);
  std::string frames;
  while (frames.size() < 36000) frames += tagged.substr(tag_end);
  // Valid MPEG frames behind a 10-byte ID3v2 head that claims more bytes than the file holds.
  const std::string past_end = id3_head(frames.size() + 10000) + frames;
  // The fixture's own tag with its frames, the audio behind it, and a size that ends exactly at
  // the end of the file.
  std::string at_end = tagged.substr(0, tag_end) + frames;
  at_end.replace(6, 4, id3_head(at_end.size() - 10).substr(6));

  struct Case {
    const char* name;
    const std::string* bytes;
    std::string_view cause;
  } cases[] = {
      {"past the end", &past_end, tags::kSizePastEnd},
      {"at the end", &at_end, tags::kSizeReachesEnd},
  };
  for (const Case& k : cases) {
    const std::string refused = "save tag failed: " + std::string(k.cause);
    for (const Command& c : kCommands) {
      SCOPED_TRACE(std::string(k.name) + ", " + c.name);
      const stdfs::path file = root() / "long_tag.mp3";
      put(file, *k.bytes);
      const std::string error = c.run(state(), file, tags::taglib_tag_writer(), false);
      EXPECT_EQ(error, std::string(c.name) == "batch_update_metadata" ? "skipped" : refused);
      EXPECT_EQ(slurp(file), *k.bytes);
    }
  }
}

// A WAV that its recorder never finished (data size 0, the samples behind it), which every save
// would turn into other audio, and an MP3 whose tag sits behind junk, where other readers would
// never see the edit: each command refuses them and the file stays as it was. (The WAV holds no
// tag, which the cover command refuses on its own before any save.)
TEST_F(TagWriteRoad, ASaveThatWouldChangeTheAudioOrHideTheTagIsRefusedByEachCommand) {
  struct Case {
    const char* name;
    const char* rel;
    std::string bytes;
    std::string_view cause;
    const char* cover_refusal = nullptr;  // the cover command's own refusal, when it has one
  } cases[] = {
      {"unfinished WAV", "Wav/a.wav", tags::testing::unfinished_wav(8, 0), tags::kAudioWouldChange,
       "文件没有主标签"},
      {"MP3 with junk before its tag", "Mp3/a.mp3", tags::testing::mp3_with_junk_before_its_tag(),
       tags::kTagNotAtStart},
  };
  for (const Case& k : cases) {
    for (const bool grow : {false, true}) {
      for (const Command& c : kCommands) {
        SCOPED_TRACE(std::string(k.name) + ", " + c.name + (grow ? ", growing edit" : ""));
        const stdfs::path file = root() / k.rel;
        put(file, k.bytes);
        const std::string error = c.run(state(), file, tags::taglib_tag_writer(), grow);
        const std::string name = c.name;
        std::string expected = "save tag failed: " + std::string(k.cause);
        if (name == "batch_update_metadata") expected = "skipped";
        if (name == "apply_cover_art" && k.cover_refusal != nullptr) expected = k.cover_refusal;
        EXPECT_EQ(error, expected);
        EXPECT_TRUE(slurp(file) == k.bytes) << "the file changed";
        EXPECT_EQ(test_support::names_in(file.parent_path()),
                  std::vector<std::string>{file.filename().string()});
        EXPECT_FALSE(stdfs::exists(cache_file())) << "a refused edit wrote the library cache";
      }
    }
  }
}

// Tags of the shapes the tag library reads short: each command saves what it can keep, with every
// item it does not name, and refuses the rest, leaving the file byte for byte as it was; never a
// success with an item lost. A tag with an extended header of version 2.3 is kept; frames without a
// byte-order mark are kept only by the batch edit, which replaces them (the artist and album).
TEST_F(TagWriteRoad, EachCommandKeepsOrRefusesTagsTheTagLibraryReadsShort) {
  const std::string lost = "save tag failed: " + std::string(tags::kItemsWouldBeLost);
  for (const tags::testing::TagShape& shape : tags::testing::tag_shapes()) {
    for (const bool grow : {false, true}) {
      for (const Command& c : kCommands) {
        const std::string name = c.name, shape_name = shape.name;
        SCOPED_TRACE(shape_name + ", " + name + (grow ? ", growing edit" : ""));
        const stdfs::path file =
            root() / (std::string("Shape of ") + shape.file_name) / shape.file_name;
        put(file, shape.odd);
        const std::string error = c.run(state(), file, tags::taglib_tag_writer(), grow);
        const bool kept = shape_name == "an extended header" ||
                          (shape_name == "UTF-16 text without a byte-order mark" &&
                           name == "batch_update_metadata");
        if (!kept) {
          EXPECT_EQ(error, name == "batch_update_metadata" ? "skipped" : lost);
          EXPECT_TRUE(slurp(file) == shape.odd) << "the file changed";
          EXPECT_EQ(test_support::names_in(file.parent_path()),
                    std::vector<std::string>{file.filename().string()});
          continue;
        }
        EXPECT_EQ(error, "");
        // What the edit does not name is still there.
        const tags::TrackTags back = tags::read_track_tags(file);
        EXPECT_EQ(back.genre, "Rock");
        EXPECT_EQ(back.year, "2001");
        EXPECT_EQ(back.track_number, 3u);
        if (name != "update_track_metadata") {
          EXPECT_EQ(back.title, "Title");
        }
        if (name != "batch_update_metadata") {
          EXPECT_EQ(back.album, "Album");
        }
      }
    }
  }
}

// Tags as other programs write them (version 2.2, LAME's comment, mutagen's version 2.3, URLs
// ending in a NUL, a genre the tag library reads otherwise, a podcast's feed, extended headers in
// a WAV's ID3 chunk, an RF64 file's ID3 chunk behind its audio, a FLAC comment with an empty
// value, version 2.2 as older iTunes versions wrote it with sort frames and a date over year, day
// and time, M4A files of iTunes with both encoder atoms and with the CD database's identifier, a
// fragmented M4A with its fragment index): each command saves them, and what it does not name
// reads back as before (a fragmented file's index still names every fragment). An extended header
// whose size fits no form, a second tag holding keys the first lacks, a version 2.2 time without
// a day and a grouped album are refused by each (the batch edit replaces the album and saves the
// grouped one), the file left as it was.
TEST_F(TagWriteRoad, EachCommandSavesTagsOtherWritersWriteOrRefusesWhatWouldBeLost) {
  struct Case {
    const char* file;  // in the tag fixtures' folder
    bool saved;
    const char* saved_by = nullptr;  // of a refused file, the command that saves it all the same
  } cases[] = {
      {"writers/ripper_v22.mp3", true},
      {"writers/lame_comment.mp3", true},
      {"writers/mutagen_v23.mp3", true},
      {"writers/url_nul_v24.mp3", true},
      {"writers/genre_live_rock_v23.mp3", true},
      {"writers/podcast_v24.mp3", true},
      {"writers/extended_v23_crc.wav", true},
      {"writers/extended_v24_crc.mp3", true},
      {"writers/rf64_id3_after_data.wav", true},
      {"writers/empty_value.flac", true},
      {"writers/sort_v22.mp3", true},
      {"writers/itunes_v22.mp3", true},
      {"writers/date_time_v22.mp3", true},
      {"m4a_tools/itunes_encoder_and_tool.m4a", true},
      {"m4a_tools/itunes_cddb_ufid.m4a", true},
      {"m4a_tools/ffmpeg_fragment_index.m4a", true},
      {"writers/extended_misfit_v24.mp3", false},
      {"writers/second_tag_more.mp3", false},
      {"writers/time_without_day_v22.mp3", false},
      {"writers/grouped_v24.mp3", false, "batch_update_metadata"},
  };
  const std::string lost = "save tag failed: " + std::string(tags::kItemsWouldBeLost);
  for (const Case& k : cases) {
    const stdfs::path fixture = testing::tag_fixture(k.file);
    const std::string bytes = slurp(fixture);
    const tags::TrackTags before = tags::read_track_tags(fixture);
    const tags::testing::FragmentOffsets offsets = tags::testing::fragment_offsets(bytes);
    for (const bool grow : {false, true}) {
      for (const Command& c : kCommands) {
        const std::string name = c.name;
        SCOPED_TRACE(std::string(k.file) + ", " + name + (grow ? ", growing edit" : ""));
        const stdfs::path file = root() / "Writers" / fixture.filename();
        put(file, bytes);
        const std::string error = c.run(state(), file, tags::taglib_tag_writer(), grow);
        if (!k.saved && !(k.saved_by != nullptr && name == k.saved_by)) {
          EXPECT_EQ(error, name == "batch_update_metadata" ? "skipped" : lost);
          EXPECT_TRUE(slurp(file) == bytes) << "the file changed";
          continue;
        }
        EXPECT_EQ(error, "");
        const tags::TrackTags after = tags::read_track_tags(file);
        if (name != "update_track_metadata") {
          EXPECT_EQ(after.title, before.title);
        }
        if (name != "batch_update_metadata") {
          EXPECT_EQ(after.artist, before.artist);
          EXPECT_EQ(after.album, before.album);
        }
        EXPECT_EQ(after.year, before.year);
        EXPECT_EQ(after.genre, before.genre);
        EXPECT_EQ(after.track_number, before.track_number);
        EXPECT_EQ(tags::testing::fragment_offsets(slurp(file)), offsets);
      }
    }
  }
}

}  // namespace
}  // namespace vedided::editing
