/*
 * Checks how an audio file gets its type and how its tags are read. The name's extension gives a
 * first type, and opening the file gives the final one. The opened file offers two views: a list
 * of key and value items for each tag, and a primary tag asked by generic key. The tests compare
 * both views with fixture files, and expect a failed open to return an error text.
 */
#include "tags/tagged_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "tag_fixture.h"

namespace vedided::tags {
namespace {

using ::testing::Contains;
using ::testing::Field;
using testing::fixture;
using ::testing::HasSubstr;
using testing::TempDir;

TEST(FileType, ChosenByExtensionWithoutCase) {
  EXPECT_EQ(file_type_of("a/b.MP3"), FileType::kMpeg);
  EXPECT_EQ(file_type_of("b.aac"), FileType::kAac);
  EXPECT_EQ(file_type_of("b.M4a"), FileType::kMp4);
  EXPECT_EQ(file_type_of("b.opus"), FileType::kOpus);
  EXPECT_EQ(file_type_of("b.ogg"), FileType::kOggVorbis);
  EXPECT_EQ(file_type_of("b.wv"), FileType::kWavPack);
  EXPECT_EQ(file_type_of("b.cue"), std::nullopt);
  EXPECT_EQ(file_type_of("flac"), std::nullopt);
  EXPECT_EQ(file_type_of(".flac"), std::nullopt);  // a dot name is all stem
}

struct OpenCase {
  const char* file;
  FileType type;
  std::vector<TagType> tags;  // as listed
  bool primary;               // the first listed is the file type's primary tag
};

// The type after opening can differ from the one the name gives: file_type_of maps .ogg to
// kOggVorbis, yet tagged_opus.ogg opens as kOpus. A file can also list a tag and have no primary
// one, as info_only.wav does with its RIFF INFO list.
TEST(TaggedFile, ListsEveryTagPrimaryFirst) {
  const OpenCase cases[] = {
      {"tagged.mp3", FileType::kMpeg, {TagType::kId3v2}, true},
      {"tagged.aac", FileType::kAac, {TagType::kId3v2}, true},
      {"tagged.wav", FileType::kWav, {TagType::kId3v2, TagType::kRiffInfo}, true},
      {"info_only.wav", FileType::kWav, {TagType::kRiffInfo}, false},
      {"tagged.m4a", FileType::kMp4, {TagType::kMp4}, true},
      {"tagged.flac", FileType::kFlac, {TagType::kXiphComment}, true},
      {"no_tag.flac", FileType::kFlac, {}, false},
      {"tagged.ogg", FileType::kOggVorbis, {TagType::kXiphComment}, true},
      {"tagged.opus", FileType::kOpus, {TagType::kXiphComment}, true},
      {"tagged_opus.ogg", FileType::kOpus, {TagType::kXiphComment}, true},
      {"tagged_flac.ogg", FileType::kOggFlac, {TagType::kXiphComment}, true},
      {"tagged_speex.ogg", FileType::kSpeex, {TagType::kXiphComment}, true},
      {"tagged.wv", FileType::kWavPack, {TagType::kApe}, true},
  };
  for (const auto& c : cases) {
    auto file = TaggedFile::open(fixture(c.file));
    // An ASSERT, because the checks below use the opened file. A failure ends the whole test, so
    // later rows do not run.
    ASSERT_TRUE(file.ok()) << c.file << ": " << file.error();
    EXPECT_EQ(file->file_type(), c.type) << c.file;
    std::vector<TagType> listed;
    for (const auto& tag : file->tags()) listed.push_back(tag.tag_type);
    EXPECT_EQ(listed, c.tags) << c.file;
    // The pointer is dereferenced next, so a mismatch must stop here. A row with primary set must
    // list at least one tag, since tags[0] is read.
    ASSERT_EQ(file->primary_tag() != nullptr, c.primary) << c.file;
    if (c.primary) {
      EXPECT_EQ(file->primary_tag()->type(), c.tags[0]);
    }
  }
}

TEST(TaggedFile, Id3v2ItemsIncludeUserTextAndComments) {
  auto file = TaggedFile::open(fixture("tagged.mp3"));
  ASSERT_TRUE(file.ok());
  auto tags = file->tags();
  ASSERT_EQ(tags.size(), 1u);
  // Refers into the local tags, which must stay alive until the last check on items.
  const auto& items = tags[0].items;
  EXPECT_THAT(items,
              Contains(AllOf(Field(&TagItem::key, "CATALOG"), Field(&TagItem::value, "ABC-123"))));
  EXPECT_THAT(items,
              Contains(AllOf(Field(&TagItem::key, "Comment"), Field(&TagItem::value, "一条评论"))));
  EXPECT_THAT(items,
              Contains(AllOf(Field(&TagItem::key, "TrackNumber"), Field(&TagItem::value, "3/12"))));
  // The generic key carries the number alone.
  EXPECT_EQ(file->primary_tag()->text(ItemKey::kTrackNumber), "3");
  EXPECT_EQ(file->primary_tag()->text(ItemKey::kComment), "一条评论");
  EXPECT_EQ(file->primary_tag()->text(ItemKey::kYear), std::nullopt);  // no such ID3v2 field
}

TEST(TaggedFile, Mp4FreeformAndPairItems) {
  auto file = TaggedFile::open(fixture("tagged.m4a"));
  ASSERT_TRUE(file.ok());
  const TagFields* tag = file->primary_tag();
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->text(ItemKey::kTrackSubtitle), "副标题");
  EXPECT_EQ(tag->text(ItemKey::kTrackNumber), "3");
  EXPECT_EQ(tag->text(ItemKey::kRecordingDate), "2001");
  // Copied out, so items does not depend on how long the result of tags() lives; at(0) throws on
  // an empty list.
  auto items = file->tags().at(0).items;
  EXPECT_THAT(items,
              Contains(AllOf(Field(&TagItem::key, "TrackNumber"), Field(&TagItem::value, "3/12"))));
  EXPECT_THAT(items, Contains(Field(&TagItem::key, "©too")));  // unmapped: the raw atom name
}

TEST(TaggedFile, OpenFailures) {
  TempDir dir;
  // Both files hold the same bytes, so their different errors come from the extension. Each
  // unnamed stream closes at the end of its statement, so the bytes are written before open reads
  // them.
  std::ofstream(dir.path() / "junk.flac") << "junk";
  std::ofstream(dir.path() / "junk.txt") << "junk";
  auto unknown = TaggedFile::open(dir.path() / "junk.txt");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), kUnknownFormatText);
  auto missing = TaggedFile::open(dir.path() / "missing.flac");
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error(), HasSubstr("cannot open file: No such file or directory"));
  auto junk = TaggedFile::open(dir.path() / "junk.flac");
  ASSERT_FALSE(junk.ok());
  EXPECT_EQ(junk.error(), "not a valid FLAC file");
}

}  // namespace
}  // namespace vedided::tags
