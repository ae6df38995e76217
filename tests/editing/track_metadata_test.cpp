/*
 * Drives update_track_metadata on real audio files in a library folder, then compares the returned
 * record with what is on disk: the audio file, the lyric file beside it and the cache document. An
 * edit renames the files, saves the tag and rewrites the cache, in that order, and the fault cases
 * pin what remains when one of these steps fails. Other tests compare raw tag bytes before and
 * after an edit, to show which stored items it leaves alone. The last test goes through the
 * command dispatcher and checks the JSON reply and the argument errors.
 */
#include "editing/track_metadata.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "edit_fixture.h"
#include "editing/commands.h"
#include "library/track_identity.h"
#include "shell/dispatch_fixture.h"
#include "tags/tag_shapes.h"
#include "tags/tagged_file.h"
#include "tags/track_tags.h"
#include "test_support/fault_injection_env.h"
#include "test_support/stored_items.h"
#include "test_support/tag_forms.h"

namespace vedided::editing {
namespace {

using library::LibraryCacheV2;
using library::TrackV2;
using test_support::put;
using test_support::slurp;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fsys = std::filesystem;

// A cache record with recognisable values: "old-hash" must be replaced by an edit, while the
// acoustic id, duration, bitrate and artist type must be carried over. Nothing is read from `abs`,
// so the file need not exist.
TrackV2 cached(const std::string& rel, const fsys::path& abs) {
  TrackV2 t;
  t.rel_path = rel;
  t.id = library::track_id_from_rel_path(rel);
  t.name = abs.filename().string();
  t.abs_path = abs.string();
  t.file_hash = "old-hash";
  t.acoust_id = "ac-" + rel;
  t.duration = 2.5;
  t.bitrate = 128;
  t.country = "CN";
  t.artist_type = "solo";
  t.source = "scanned";
  t.version = 2;
  return t;
}

// Names the track and leaves the other fields unset. Unset means "keep", which differs from an
// empty string: that removes the album, for instance.
TrackMetadataUpdate edit_of(std::string abs_path) {
  TrackMetadataUpdate u;
  u.abs_path = std::move(abs_path);
  return u;
}

// The edited track sits at index 1 of three records, so replacing it in place can be told from
// appending. First.mp3 and Last.mp3 exist as records without files.
class UpdateTrackMetadata : public testing::TagEditLibrary {
 protected:
  void SetUp() override {
    TagEditLibrary::SetUp();
    old_ = add("tagged.mp3", "A/Old.mp3");
    put(root() / "A" / "Old.lrc", "[00:01]lyric");
    LibraryCacheV2 cache;
    cache.last_scan = 7;
    cache.tracks = {cached("A/First.mp3", root() / "A/First.mp3"), cached("A/Old.mp3", old_),
                    cached("A/Last.mp3", root() / "A/Last.mp3")};
    store(cache);
  }
  // Gives each case of a loop the same starting library. The root folder itself is removed as
  // well, so SetUp has to work a second time within one test.
  void reset() {
    fsys::remove_all(root());
    SetUp();
  }
  TrackMetadataUpdate update() const { return edit_of(old_.string()); }

  fsys::path old_;
};

struct RenameCase {
  const char* name;
  std::optional<std::string> file_name;
  std::string audio;  // the file's name afterwards
  std::string lyric;  // the lyric file's name afterwards
};

// The typed name is trimmed and gets the track's extension if it has none: " New Title " becomes
// "New Title.mp3", but "Other.mp3" gains no second extension. Asking for the name the file already
// has is a success, not a clash with itself.
TEST_F(UpdateTrackMetadata, RenamesWithTheLyricFileOrKeepsTheName) {
  const RenameCase cases[] = {
      {"no name", std::nullopt, "Old.mp3", "Old.lrc"},
      {"blank name", "  \t", "Old.mp3", "Old.lrc"},
      {"the same name", "Old.mp3", "Old.mp3", "Old.lrc"},
      {"the same stem", "Old", "Old.mp3", "Old.lrc"},
      {"a new stem takes the extension", " New Title ", "New Title.mp3", "New Title.lrc"},
      {"a name with its own extension", "Other.mp3", "Other.mp3", "Other.lrc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    TrackMetadataUpdate u = update();
    u.file_name = c.file_name;
    auto r = update_track_metadata(state(), u);
    ASSERT_TRUE(r.ok()) << r.error();
    const std::string rel = "A/" + c.audio;
    EXPECT_EQ(r->rel_path, rel);
    EXPECT_EQ(r->id, library::track_id_from_rel_path(rel));
    EXPECT_EQ(r->name, c.audio);
    EXPECT_EQ(r->abs_path, (root() / rel).string());
    EXPECT_TRUE(fsys::exists(root() / rel));
    EXPECT_EQ(slurp(root() / "A" / c.lyric), "[00:01]lyric");
    EXPECT_TRUE(r->has_lyric);
    LibraryCacheV2 cache = load();
    ASSERT_EQ(cache.tracks.size(), 3u);
    EXPECT_EQ(cache.tracks[1], *r);  // replaced in place
    EXPECT_EQ(cache.last_scan, 7u);
  }
}

// Both spellings lead to Taken.mp3. A title is sent along so that the unchanged bytes of the old
// file also prove that no tag was written, and the cache is compared as text to catch even a
// rewrite with equal records.
TEST_F(UpdateTrackMetadata, RefusesATakenNameAndChangesNothing) {
  add("tagged.mp3", "A/Taken.mp3");
  const std::string taken_before = slurp(root() / "A/Taken.mp3");
  const std::string old_before = slurp(old_);
  const std::string cache_before = slurp(cache_file());
  for (const char* name : {"Taken", "Taken.mp3"}) {
    TrackMetadataUpdate u = update();
    u.file_name = name;
    u.title = "changed";
    auto r = update_track_metadata(state(), u);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "a file named \"Taken.mp3\" already exists");
  }
  EXPECT_EQ(slurp(root() / "A/Taken.mp3"), taken_before);
  EXPECT_EQ(slurp(old_), old_before);
  EXPECT_EQ(slurp(cache_file()), cache_before);
}

// A taken lyric name does not fail the edit, unlike a taken audio name. The old lyric file stays
// behind, and has_lyric goes by the new stem, whichever track that lyric file came from.
TEST_F(UpdateTrackMetadata, LeavesBothLyricFilesWhenTheNewOneIsTaken) {
  put(root() / "A" / "New.lrc", "other lyric");
  TrackMetadataUpdate u = update();
  u.file_name = "New";
  auto r = update_track_metadata(state(), u);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(fsys::exists(root() / "A/New.mp3"));
  EXPECT_EQ(slurp(root() / "A/Old.lrc"), "[00:01]lyric");
  EXPECT_EQ(slurp(root() / "A/New.lrc"), "other lyric");
  EXPECT_TRUE(r->has_lyric);  // New.lrc is beside it
}

// The part after the last dot counts as an extension, so "Vol. 2" gets no ".mp3" and the renamed
// file has a name from which no format can be told. The command then fails after the rename and
// has to undo it.
TEST_F(UpdateTrackMetadata, RollsTheRenameBackWhenTheTagCannotBeRead) {
  const std::string cache_before = slurp(cache_file());
  const std::string audio_before = slurp(old_);
  TrackMetadataUpdate u = update();
  u.file_name = "Vol. 2";
  auto r = update_track_metadata(state(), u);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "read tag failed: No format could be determined from the provided file");
  EXPECT_FALSE(fsys::exists(root() / "A/Vol. 2"));
  EXPECT_FALSE(fsys::exists(root() / "A/Vol. 2.lrc"));
  EXPECT_EQ(slurp(old_), audio_before);
  EXPECT_EQ(slurp(root() / "A/Old.lrc"), "[00:01]lyric");
  EXPECT_EQ(slurp(cache_file()), cache_before);
}

// Covers a field given with text, given empty and not given. Text is trimmed and a control byte
// becomes a space. An empty album lives in the tag and reads back as absent, whereas an empty
// country is kept in the record as an empty string.
TEST_F(UpdateTrackMetadata, WritesTheFieldsAndReadsThemBack) {
  TrackMetadataUpdate u = update();
  u.title = "  New title ";
  u.artist = "Artist\x01Two";
  u.album = "";  // removes the album
  u.year = "2024";
  u.track_number = 12;
  u.country = "";
  auto r = update_track_metadata(state(), u);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->title, "New title");
  EXPECT_EQ(r->artist, "Artist Two");
  EXPECT_EQ(r->album, std::nullopt);
  EXPECT_EQ(r->year, "2024");
  EXPECT_EQ(r->genre, "流行");  // not given: kept
  EXPECT_EQ(r->track_number, 12u);
  EXPECT_EQ(r->country, "");                  // given empty: stored empty
  EXPECT_EQ(r->artist_type, "solo");          // not given: the cached value
  EXPECT_EQ(r->artist_gender, std::nullopt);  // neither
  EXPECT_EQ(r->acoust_id, "ac-A/Old.mp3");
  EXPECT_EQ(r->duration, 2.5);
  EXPECT_EQ(r->bitrate, 128u);
  EXPECT_EQ(r->format, "mp3");
  EXPECT_EQ(r->size, fsys::file_size(old_));
  EXPECT_NE(r->file_hash, "old-hash");
  EXPECT_EQ(r->file_hash.size(), 64u);
  EXPECT_TRUE(r->system_modified_at.has_value());
  EXPECT_EQ(tags::read_track_tags(old_).title, "New title");

  u = update();  // nothing given: the track number stays
  auto again = update_track_metadata(state(), u);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->track_number, 12u);
  // The first edit stored an empty country in the cache; that value is carried over, and "CN" does
  // not return.
  EXPECT_EQ(again->country, "");
}

// The bytes of the artist item in a file of `form`: the TPE1 frame with its header, the
// length-prefixed ARTIST comment, the ©ART atom, or the APE item ARTIST; empty when there is none.
std::string artist_item(const std::string& file, test_support::TagForm form) {
  // Four bytes, most significant first: 00 00 00 06 gives 6. The cast keeps bytes from 0x80 up
  // from being sign-extended.
  auto big_endian = [&](size_t at) {
    size_t n = 0;
    for (size_t i = at; i < at + 4; ++i) n = n << 8 | static_cast<unsigned char>(file[i]);
    return n;
  };
  size_t at = std::string::npos;
  switch (form) {
    case test_support::TagForm::kFlac:
      // Four little-endian length bytes precede the comment. The lowest alone is used below, which
      // holds up to 255 bytes: "ARTIST=Björk" is 13 bytes in UTF-8, so 17 are returned.
      at = file.find("ARTIST=");
      if (at == std::string::npos || at < 4) return "";
      return file.substr(at - 4, 4 + static_cast<unsigned char>(file[at - 4]));
    case test_support::TagForm::kM4a:
      // The literal is split because the escape would otherwise take the A of "ART" as a further
      // hex digit. An atom's size stands before its name and counts the whole atom, so it serves
      // as the length unchanged.
      at = file.find(
          "\xA9"
          "ART");
      if (at == std::string::npos || at < 4) return "";
      return file.substr(at - 4, big_endian(at - 4));
    case test_support::TagForm::kApe: {
      // An APE item: its value's size (little-endian) and flags, the key and a zero, the value.
      at = file.find(std::string("ARTIST", 7));
      if (at == std::string::npos || at < 8) return "";
      size_t size = 0;
      for (size_t i = 0; i < 4; ++i) {
        size |= static_cast<size_t>(static_cast<unsigned char>(file[at - 8 + i])) << (8 * i);
      }
      // Size and flags take 8 bytes, the key with its zero 7, so a 6-byte "Björk" gives 21. The
      // length 7 in the search keeps that zero in the pattern, and a longer key starting with
      // ARTIST does not match.
      return file.substr(at - 8, 8 + 7 + size);
    }
    default:
      at = file.find("TPE1");
      if (at == std::string::npos) return "";
      // A frame header has 10 bytes (name, size, flags) that the size does not count. ID3v2.4 puts
      // 7 bits in each size byte and ID3v2.3 puts 8, so the two agree as long as only the last
      // byte's low 7 bits are used.
      return file.substr(at, 10 + big_endian(at + 4));  // sizes below 128 read alike in both
  }
}

// The editor sends every field it shows; a title edit must not rewrite the others in the file.
TEST_F(UpdateTrackMetadata, ATitleEditLeavesTheArtistItemAsStored) {
  for (test_support::TagForm form : test_support::kTagForms) {
    SCOPED_TRACE(test_support::tag_form_name(form));
    const fsys::path file =
        root() / (std::string("Björk - Jóga ") + test_support::tag_form_name(form) +
                  test_support::tag_form_extension(form));
    ASSERT_TRUE(test_support::write_tag_form(file, form, "Jóga", "Björk"));
    const std::string before = artist_item(slurp(file), form);
    // Two empty strings would compare equal at the end and hide an artist item that was never
    // found.
    ASSERT_FALSE(before.empty());
    const tags::TrackTags shown = tags::read_track_tags(file);
    ASSERT_EQ(shown.artist, "Björk");

    TrackMetadataUpdate u = edit_of(file.string());
    // Sends the fields back as read, with an empty string for a text the file lacks. The stem as
    // file name resolves to the current name, so nothing is renamed.
    u.title = "Jóga (Live)";
    u.artist = shown.artist;
    u.album = shown.album.value_or("");
    u.year = shown.year.value_or("");
    u.genre = shown.genre.value_or("");
    u.track_number = shown.track_number;
    u.file_name = file.stem().string();
    auto r = update_track_metadata(state(), u);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->title, "Jóga (Live)");
    EXPECT_EQ(r->artist, "Björk");
    EXPECT_EQ(artist_item(slurp(file), form), before);
  }
}

// A text the repair changed is what the page shows; an edit of another field leaves its stored
// bytes (the repair may misread a correct text), and it is written once the user changes it.
TEST_F(UpdateTrackMetadata, ARepairedTextIsWrittenOnlyWhenItsFieldChanges) {
  // Latin-1 stores each letter below as one byte: "ÖÜ½ÜÂ×" is D6 DC BD DC C2 D7, and taken in
  // pairs as GBK these are the three characters of the artist.
  const test_support::TagForm form = test_support::TagForm::kId3v23Latin1;
  const fsys::path file = root() / "zhou.mp3";
  ASSERT_TRUE(test_support::write_tag_form(file, form, "ÌýÂèÂè",
                                           "ÖÜ½ÜÂ×"));  // GBK bytes of 听妈妈 and 周杰伦
  const std::string stored = artist_item(slurp(file), form);
  const tags::TrackTags shown = tags::read_track_tags(file);
  ASSERT_EQ(shown.artist, "周杰伦");
  TrackMetadataUpdate u = edit_of(file.string());
  u.title = "听妈妈的话";
  u.artist = shown.artist;
  auto r = update_track_metadata(state(), u);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->title, "听妈妈的话");
  EXPECT_EQ(r->artist, "周杰伦");
  EXPECT_EQ(artist_item(slurp(file), form), stored);

  // The title sent again now equals the stored one, so the artist is the one field that changes.
  u.artist = "周杰伦 Jay";
  r = update_track_metadata(state(), u);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->artist, "周杰伦 Jay");
  auto tagged = tags::TaggedFile::open(file);
  ASSERT_TRUE(tagged.ok() && tagged->primary_tag());
  EXPECT_EQ(tagged->primary_tag()->text(tags::ItemKey::kTrackArtist), "周杰伦 Jay");
}

struct NumberCase {
  const char* stored;  // the TRCK text (Latin-1), or null for none
  std::optional<std::uint32_t> sent;
  std::string after;  // the TRCK frame's encoding byte and text afterwards, "" for none
};

// A track number sent as the one the file's reads as keeps its text (and its total), whether or
// not another field is written; another number replaces it.
TEST_F(UpdateTrackMetadata, ATrackNumberThatReadsAsTheOneSentKeepsItsText) {
  // The comparison is by number: "03", "+3" and "3/12" read as 3, so sending 3 keeps their text
  // and encoding byte 0 (Latin-1). Sending 4 replaces "3/12" as a whole, total included, with
  // encoding byte 3 (UTF-8). The zero byte is built with a count because a plain literal would end
  // there, and "\x03" stands apart so that the digit does not join the escape.
  const NumberCase cases[] = {
      {"3/12", 3, std::string(1, '\0') + "3/12"},
      {"03", 3, std::string(1, '\0') + "03"},
      {"+3", 3, std::string(1, '\0') + "+3"},
      {"3/12", std::nullopt, std::string(1, '\0') + "3/12"},
      {"3/12", 4,
       "\x03"
       "4"},
      {nullptr, 5,
       "\x03"
       "5"},
  };
  // With the stored title sent back, the number is the only possible change. With another title
  // the tag has to be saved, and the TRCK frame must come through that save untouched.
  for (const bool title_typed : {false, true}) {
    for (const NumberCase& c : cases) {
      SCOPED_TRACE(std::string(c.stored ? c.stored : "none") + " sent " +
                   (c.sent ? std::to_string(*c.sent) : "none") + (title_typed ? ", a title" : ""));
      const fsys::path file = root() / "number.mp3";
      std::string frames = tags::testing::v23_text("TIT2", "Title");
      if (c.stored) frames += tags::testing::v23_text("TRCK", c.stored);
      put(file, tags::testing::mp3_with(tags::testing::v23_tag(frames)));
      TrackMetadataUpdate u = edit_of(file.string());
      u.title = title_typed ? "Another title" : "Title";
      u.track_number = c.sent;
      auto r = update_track_metadata(state(), u);
      ASSERT_TRUE(r.ok()) << r.error();
      std::string trck;
      for (const auto& item : test_support::stored_items(slurp(file), ".mp3")) {
        if (item.key == "TRCK") trck = item.bytes;
      }
      EXPECT_EQ(trck, c.after);
      EXPECT_EQ(r->track_number, c.sent.value_or(3));  // unsent: the stored "3/12" shows 3
    }
  }
}

// Without a cached record there is nothing to carry over: the acoustic id becomes an empty string
// and the optional fields stay unset. The new record goes last, at index 3.
TEST_F(UpdateTrackMetadata, AppendsARecordTheCacheLacks) {
  auto fresh = add("tagged.flac", "B/Fresh.flac");
  auto r = update_track_metadata(state(), edit_of(fresh.string()));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->acoust_id, "");
  EXPECT_EQ(r->duration, std::nullopt);
  EXPECT_EQ(r->bitrate, std::nullopt);
  EXPECT_EQ(r->country, std::nullopt);
  EXPECT_FALSE(r->has_lyric);
  LibraryCacheV2 cache = load();
  ASSERT_EQ(cache.tracks.size(), 4u);
  EXPECT_EQ(cache.tracks[3], *r);
}

// An absent cache counts as an empty one and is created, with last_scan 0 and an index that is
// present though it has no entries.
TEST_F(UpdateTrackMetadata, CreatesAnAbsentCacheWithItsIndex) {
  fsys::remove(cache_file());
  auto r = update_track_metadata(state(), update());
  ASSERT_TRUE(r.ok()) << r.error();
  LibraryCacheV2 cache = load();
  ASSERT_EQ(cache.tracks.size(), 1u);
  EXPECT_EQ(cache.last_scan, 0u);
  ASSERT_TRUE(cache.acoust_index.has_value());
  EXPECT_TRUE(cache.acoust_index->empty());  // no acoustic id without a cached record
}

// Unlike an absent cache, one that does not parse is not replaced, since that would discard its
// content. The edit still succeeds, and the track is treated as having no cached record.
TEST_F(UpdateTrackMetadata, LeavesADamagedCacheByteForByte) {
  put(cache_file(), "{\"version\":2,\"tracks\":[");
  TrackMetadataUpdate u = update();
  u.country = "JP";
  u.file_name = "Renamed";
  auto r = update_track_metadata(state(), u);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->acoust_id, "");
  EXPECT_EQ(r->country, "JP");
  EXPECT_EQ(slurp(cache_file()), "{\"version\":2,\"tracks\":[");
  EXPECT_TRUE(fsys::exists(root() / "A/Renamed.mp3"));  // nothing in the cache names the old file
}

// The outside file is a real, taggable one, so its location is the only ground for refusal. A
// separator in the new name is refused because it would point into another folder.
TEST_F(UpdateTrackMetadata, RefusesPathsOutsideTheRootBeforeTouchingAnything) {
  const auto out = outside() / "out.mp3";
  fsys::copy_file(testing::tag_fixture("tagged.mp3"), out);
  const std::string before = slurp(out);
  TrackMetadataUpdate u = edit_of(out.string());
  u.title = "x";
  auto r = update_track_metadata(state(), u);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "path not under library root");
  EXPECT_EQ(slurp(out), before);

  auto missing = update_track_metadata(state(), edit_of((root() / "no.mp3").string()));
  EXPECT_THAT(missing.error(), StartsWith("canonicalize failed: "));

  TrackMetadataUpdate bad = update();
  bad.file_name = "a/b";
  EXPECT_EQ(update_track_metadata(state(), bad).error(),
            "file name should not contain path separators");
}

// A tag writer that fails every write.
class FailingWriter final : public tags::TagWriteBackend {
 public:
  FailingWriter() : TagWriteBackend(fs::system_env()) {}
  // Fails without touching the file, so the two renames are all that the command has to undo.
  Status write(const tags::TagEdit&, tags::FileType, const tags::SaveRoot&, const fsys::path&,
               tags::SavedTrack*) override {
    return make_error("disk on fire");
  }
};

struct FaultCase {
  const char* name;
  fs::FsCall call;  // the call that fails (kOpen with n 0: the tag write fails instead)
  // Counted from 1 among the calls of that kind.
  int n;
  const char* error;  // the command's error, or empty for success
  bool cached;        // on success: library.json holds the new record
};

// A failure before the tag is saved leaves the files under the names that library.json gives
// them; once the tag is saved the edit stands, and a failed cache rewrite is not reported.
TEST_F(UpdateTrackMetadata, AFailureAtAnyStepLeavesTheLibraryConsistent) {
  // Rename 1 is the audio file and rename 2 the lyric file. The opens listed below add up to 4
  // before the save and 3 after it, so the cache temporary is the 8th; a change in how often the
  // command opens something shifts that number. The last case sets a count meant to stay out of
  // reach.
  const FaultCase cases[] = {
      {"audio rename", fs::FsCall::kRenameNoReplace, 1, "rename failed: ", false},
      {"lyric rename", fs::FsCall::kRenameNoReplace, 2, "rename lrc failed: ", false},
      {"tag write", fs::FsCall::kOpen, 0, "save tag failed: disk on fire", false},
      // The opens before it: the root, its folder twice and the track before the save; the cache
      // read, the root and `_data` for the write (the cycle shares the command's root).
      {"cache temporary", fs::FsCall::kOpen, 8, "", false},
      {"cache data", fs::FsCall::kWrite, 1, "", false},
      {"cache flush", fs::FsCall::kSync, 1, "", false},
      {"no failure", fs::FsCall::kStat, 1000, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    const std::string cache_before = slurp(cache_file());
    // A new environment for each case, made after reset(), so that the count starts with the
    // command's own calls.
    fs::FaultInjectionEnv env{fs::system_env()};
    FailingWriter failing;
    EditSeams seams;
    seams.fs = &env;
    if (c.n == 0) {
      seams.tags = &failing;
    } else {
      env.fail_nth(c.call, c.n);
    }
    TrackMetadataUpdate u = update();
    u.file_name = "Renamed";
    u.title = "T";
    auto r = update_track_metadata(state(), u, seams);
    LibraryCacheV2 cache = load();
    ASSERT_EQ(cache.tracks.size(), 3u);
    const TrackV2& stored = cache.tracks[1];
    if (*c.error != '\0') {
      ASSERT_FALSE(r.ok());
      EXPECT_THAT(r.error(), StartsWith(c.error));
      EXPECT_EQ(slurp(cache_file()), cache_before);
      EXPECT_TRUE(fsys::exists(old_));
      EXPECT_TRUE(fsys::exists(root() / "A" / "Old.lrc"));
      EXPECT_FALSE(fsys::exists(root() / "A/Renamed.mp3"));
      EXPECT_FALSE(fsys::exists(root() / "A/Renamed.lrc"));
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->abs_path, (root() / "A/Renamed.mp3").string());
    EXPECT_EQ(r->title, "T");
    EXPECT_TRUE(fsys::exists(root() / "A/Renamed.mp3"));
    EXPECT_TRUE(fsys::exists(root() / "A/Renamed.lrc"));
    EXPECT_FALSE(fsys::exists(old_));
    if (c.cached) {
      EXPECT_EQ(stored.abs_path, r->abs_path);
    } else {
      // The old cache text still names Old.mp3, although the file is now Renamed.mp3 and the
      // command reported success.
      EXPECT_EQ(slurp(cache_file()), cache_before);
    }
  }
}

// Passes the arguments as JSON, which the direct calls above bypass. The reply is checked as text
// because its key order matters here, and a parsed object might not keep it.
TEST(UpdateTrackMetadataCommand, RepliesTheRecordInItsKeyOrder) {
  shell::testing::DispatchFixture fx{commands()};
  test_support::TempDir dir;
  const auto root = fsys::canonical(dir.path());
  fsys::create_directories(root / "_data");
  fsys::copy_file(testing::tag_fixture("tagged.mp3"), root / "a.mp3");
  ASSERT_TRUE(fx.state().library_root.set(root).ok());
  std::string reply =
      fx.reply_text("update_track_metadata", {{"absPath", (root / "a.mp3").string()},
                                              {"title", "T"},
                                              {"trackNumber", 4},
                                              {"country", nullptr},
                                              {"artistGender", "f"}});
  ASSERT_THAT(reply, StartsWith("{\"id\":\"" + library::track_id_from_rel_path("a.mp3") +
                                "\",\"name\":\"a.mp3\",\"relPath\":\"a.mp3\",\"absPath\":"));
  const char* ordered[] = {
      "\"size\":",          "\"lastModified\":",      "\"fileHash\":",
      "\"acoustId\":\"\"",  "\"format\":\"mp3\"",     "\"title\":\"T\"",
      "\"trackNumber\":4",  "\"artistGender\":\"f\"", "\"source\":\"scanned\"",
      "\"version\":2",      "\"systemModifiedAt\":",  "\"isVirtualTrack\":false",
      "\"hasLyric\":false}"};
  // Each search starts at the previous hit, so a key that comes too early is not found. The last
  // entry includes the closing brace and so pins hasLyric as the final key.
  size_t at = 0;
  for (const char* key : ordered) {
    size_t found = reply.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " in " << reply;
    at = found;
  }
  // Fields without a value are left out, not sent as null. The null country in the request counts
  // as not given.
  for (const char* absent : {"\"duration\"", "\"bitrate\"", "\"country\"", "\"sourceFilePath\""}) {
    EXPECT_EQ(reply.find(absent), std::string::npos) << absent;
  }
  EXPECT_THAT(fx.reply_text("update_track_metadata", {{"absPath", 3}}),
              StartsWith("ERR:invalid args `absPath`"));
  EXPECT_THAT(fx.reply_text("update_track_metadata",
                            {{"absPath", (root / "a.mp3").string()}, {"trackNumber", -1}}),
              StartsWith("ERR:invalid args `trackNumber`"));
}

}  // namespace
}  // namespace vedided::editing
