// The Ogg family by the stream it holds: a file of an Ogg extension carrying Vorbis, Opus, FLAC or
// Speex is read and written as that codec's file, whatever the extension says: its tags read, an
// edit (a title of any length, a cover) saves with the same audio packets and every item the edit
// does not name, and an Ogg FLAC comment block keeps its head true. A stream of another codec, or
// a file that is no Ogg at all, is refused with a text that says so and left byte for byte as it
// was.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tag_fixture.h"
#include "tags/internal/audio/audio_packets.h"
#include "tags/tag_writer.h"
#include "tags/tagged_file.h"
#include "tags/track_tags.h"
#include "test_support/files.h"

namespace vedided::tags {
namespace {

using test_support::put;
using test_support::slurp;
using testing::TempDir;
namespace stdfs = std::filesystem;

constexpr const char* kUnknownStream =
    "not a valid Ogg file: its stream is neither Vorbis, Opus, FLAC nor Speex";

const TrackTags kFixtureTags{"你好世界", "周杰伦", "范特西", "2001-09-14", "流行", 3};

struct OggCase {
  const char* fixture;
  const char* name;  // the copy's name: its extension
  FileType type;     // the stream's
  TrackTags tags;
};

const OggCase kOggCases[] = {
    {"tagged.ogg", "a.ogg", FileType::kOggVorbis, kFixtureTags},
    {"tagged_opus.ogg", "a.ogg", FileType::kOpus, kFixtureTags},
    {"tagged_flac.ogg", "a.ogg", FileType::kOggFlac, kFixtureTags},
    {"tagged_speex.ogg", "a.ogg", FileType::kSpeex, kFixtureTags},
    // The other names of the family: each tells the family, the stream the codec.
    {"tagged_flac.ogg", "a.oga", FileType::kOggFlac, kFixtureTags},
    {"tagged.opus",
     "a.opus",
     FileType::kOpus,
     {"你好世界", "周杰伦", "范特西", "1999", "流行", 3}},  // YEAR before DATE
    {"tagged.ogg", "a.spx", FileType::kOggVorbis, kFixtureTags},
};

internal::ByteImage ogg_image_of(const std::string& bytes) {
  return internal::ByteImage{bytes.size(), [&bytes](char* out, size_t length, uint64_t offset) {
                               std::memcpy(out, bytes.data() + offset, length);
                               return 0;
                             }};
}

// Every item of the file's tags but the title, as the facade lists them: "key=value".
std::vector<std::string> items_but_title(const stdfs::path& file) {
  std::vector<std::string> out;
  Result<TaggedFile> opened = TaggedFile::open(file);
  if (!opened) return out;
  for (const TagContents& tag : opened->tags()) {
    for (const TagItem& item : tag.items) {
      if (item.key != item_key_name(ItemKey::kTrackTitle))
        out.push_back(item.key + "=" + item.value);
    }
  }
  return out;
}

class OggStreams : public ::testing::TestWithParam<OggCase> {};

TEST_P(OggStreams, AreReadAsTheStreamTheyHold) {
  const OggCase& c = GetParam();
  TempDir dir;
  const stdfs::path file = dir.copy(c.fixture, c.name);
  Result<TaggedFile> opened = TaggedFile::open(file);
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(opened->file_type(), c.type);
  ASSERT_NE(opened->primary_tag(), nullptr);
  EXPECT_EQ(opened->primary_tag()->type(), TagType::kXiphComment);
  EXPECT_EQ(read_track_tags(file), c.tags);
}

// A title of the length the file's has, and one long enough to take more pages.
TEST_P(OggStreams, AnEditSavesWithTheSameAudioAndEveryOtherItem) {
  const OggCase& c = GetParam();
  for (const bool fitting : {true, false}) {
    SCOPED_TRACE(fitting ? "a title of the same length" : "a long title");
    TempDir dir;
    const stdfs::path file = dir.copy(c.fixture, c.name);
    const std::string before = slurp(file);
    const std::vector<std::string> others = items_but_title(file);
    const TagEdit edit =
        fitting ? testing::fitting_edit(file) : testing::title_edit(std::string(5000, 'T'));
    const std::string title = *edit.changes().front().text;

    // The type as the extension gives it: the save finds the stream's itself.
    Status saved =
        save_tag_to_file(edit, *file_type_of(file), dir.path(), file, taglib_tag_writer());
    ASSERT_TRUE(saved.ok()) << saved.error();

    const std::string after = slurp(file);
    EXPECT_NE(after, before);
    Status same = internal::same_audio_packets(ogg_image_of(before), ogg_image_of(after), c.type);
    EXPECT_TRUE(same.ok()) << same.error();
    TrackTags expected = c.tags;
    expected.title = title;
    EXPECT_EQ(read_track_tags(file), expected);
    EXPECT_EQ(items_but_title(file), others);
    Result<TaggedFile> reopened = TaggedFile::open(file);
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    EXPECT_EQ(reopened->file_type(), c.type);
  }
}

TEST_P(OggStreams, ACoverSavesAndReadsBack) {
  const OggCase& c = GetParam();
  TempDir dir;
  const stdfs::path file = dir.copy(c.fixture, c.name);
  const std::string before = slurp(file);
  Picture cover;
  cover.type = kFrontCover;
  cover.mime = "image/png";
  cover.data = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, 'p');
  TagEdit edit;
  edit.replace_front_cover(cover);
  Status saved = save_tag_to_file(edit, *file_type_of(file), dir.path(), file, taglib_tag_writer());
  ASSERT_TRUE(saved.ok()) << saved.error();
  Result<TaggedFile> reopened = TaggedFile::open(file);
  ASSERT_TRUE(reopened.ok()) << reopened.error();
  const std::optional<Picture> read = reopened->first_picture();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->data, cover.data);
  EXPECT_EQ(read->mime, cover.mime);
  EXPECT_EQ(read_track_tags(file), c.tags);
  EXPECT_TRUE(
      internal::same_audio_packets(ogg_image_of(before), ogg_image_of(slurp(file)), c.type).ok());
}

INSTANTIATE_TEST_SUITE_P(Kinds, OggStreams, ::testing::ValuesIn(kOggCases), [](const auto& info) {
  std::string name = std::string(info.param.fixture) + "_as_" + info.param.name;
  for (char& ch : name) {
    if (ch == '.') ch = '_';
  }
  return name;
});

// The head of the metadata block in the Ogg FLAC fixture's second page: its comment, the last
// block (0x84). Decoders that read the blocks stop at that flag; without it they take the first
// audio frame for one more block.
unsigned char second_page_head(const std::string& bytes) {
  const auto lacing = static_cast<unsigned char>(bytes.at(26));
  size_t first = 27 + lacing;
  for (size_t i = 0; i < lacing; ++i) first += static_cast<unsigned char>(bytes.at(27 + i));
  const auto lacing2 = static_cast<unsigned char>(bytes.at(first + 26));
  return static_cast<unsigned char>(bytes.at(first + 27 + lacing2));
}

TEST(OggFlac, TheCommentBlockStaysTheLastBlock) {
  ASSERT_EQ(second_page_head(slurp(testing::fixture("tagged_flac.ogg"))), 0x84);
  for (const std::string& title : {std::string("QQQQ"), std::string(5000, 'T')}) {
    TempDir dir;
    const stdfs::path file = dir.copy("tagged_flac.ogg", "a.ogg");
    ASSERT_TRUE(save_tag_to_file(testing::title_edit(title), FileType::kOggVorbis, dir.path(), file,
                                 taglib_tag_writer())
                    .ok());
    EXPECT_EQ(second_page_head(slurp(file)), 0x84) << title.size();
    EXPECT_EQ(read_track_tags(file).title, title);
  }
}

// The Vorbis fixture with its identification packet's start replaced by `magic`.
std::string with_first_packet(const std::string& magic) {
  std::string bytes = slurp(testing::fixture("tagged.ogg"));
  const size_t at = 27 + static_cast<unsigned char>(bytes.at(26));
  bytes.replace(at, magic.size(), magic);
  return bytes;
}

TEST(OggRefusal, AnotherStreamOrNoOggIsRefusedAndLeftAsItWas) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"a Theora stream", with_first_packet("\x80theora"), kUnknownStream},
      {"a packet too short to tell", slurp(testing::fixture("tagged.ogg")).substr(0, 30),
       kUnknownStream},
      {"no Ogg page", "not an Ogg file at all, but long enough for a page head",
       "not a valid Ogg file"},
      {"empty", "", "not a valid Ogg file"},
  };
  for (const Case& c : cases) {
    for (const char* name : {"x.ogg", "x.opus", "x.oga", "x.spx"}) {
      SCOPED_TRACE(std::string(c.what) + " as " + name);
      TempDir dir;
      const stdfs::path file = dir.path() / name;
      put(file, c.bytes);
      Result<TaggedFile> opened = TaggedFile::open(file);
      ASSERT_FALSE(opened.ok());
      EXPECT_EQ(opened.error(), c.error);
      EXPECT_EQ(read_track_tags(file), TrackTags{});
      Status saved = save_tag_to_file(testing::title_edit("New"), *file_type_of(file), dir.path(),
                                      file, taglib_tag_writer());
      ASSERT_FALSE(saved.ok());
      EXPECT_EQ(saved.error(), std::string("save tag failed: ") + c.error);
      EXPECT_EQ(slurp(file), c.bytes);
      EXPECT_EQ(test_support::names_in(dir.path()), std::vector<std::string>{name});
    }
  }
}

}  // namespace
}  // namespace vedided::tags
