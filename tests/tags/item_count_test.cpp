// The bound on the items a save's checks read: of every kind of item the readers keep in a list
// (ID3v2 frames of each version and place, the entries of a WAV's INFO list and an AIFF's chunks,
// FLAC blocks and comments, the comments of every Ogg codec, MP4 items and their values, APE
// items), a file holding exactly the bound passes and one more is refused, counted as stored; a
// count a file states is taken as it stands; every committed fixture passes. Through the tag
// writer, on both routes and for every page edit, the files of many tiny items are refused with
// the file untouched, while a rich file well below the bound saves with every item.
#include "tags/internal/guard/item_count.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "audio_fixture.h"
#include "container_shapes.h"
#include "save_routes.h"
#include "tag_fixture.h"
#include "tag_shapes.h"
#include "tags/file_type.h"
#include "tags/tag_writer.h"
#include "tags/tagged_file.h"
#include "test_support/files.h"
#include "test_support/skipped_rows.h"

namespace vedided::tags {
// Its own namespace: the test sources are compiled several to a unit.
namespace item_count {
namespace {

using internal::kMostItems;
using internal::refuse_too_many_items;
using test_support::slurp;
using testing::be32_bytes;
using testing::chunk_body;
using testing::chunk_head;
using testing::le32_bytes;
namespace stdfs = std::filesystem;

const std::string kRefusal =
    std::string(kTooManyItems) + ": more than " + std::to_string(kMostItems);

std::string repeated(const std::string& part, uint64_t n) {
  std::string out;
  out.reserve(part.size() * n);
  for (uint64_t i = 0; i < n; ++i) out += part;
  return out;
}

// An ID3v2 head of `version` for a body of `size` bytes.
std::string id3_head(char version, size_t size) {
  std::string head = std::string("ID3") + version + std::string(2, '\0');
  for (int shift : {21, 14, 7, 0}) head += static_cast<char>((size >> shift) & 0x7f);
  return head;
}

// A version 2.4 text frame of 200 bytes, whose synchsafe size differs from its plain one.
std::string v24_frame() {
  const std::string body = std::string(1, '\3') + std::string(199, 'a');
  return "TXXX" + std::string("\0\0\x01\x48", 4) + std::string(2, '\0') + body;
}

std::string wav_with(const std::string& chunks) {
  const std::string body = "WAVE" + chunk_head("fmt ", 16, testing::kRiffSizes) +
                           chunk_body("tagged.wav", "fmt ", testing::kRiffSizes) +
                           chunk_head("data", 8000, testing::kRiffSizes) +
                           chunk_body("tagged.wav", "data", testing::kRiffSizes) + chunks;
  return chunk_head("RIFF", static_cast<uint32_t>(body.size()), testing::kRiffSizes) + body;
}

// The committed M4A's count: the items of its ilst and the atoms inside each.
uint64_t m4a_items() {
  const std::string file = testing::m4a_with("");
  using testing::mp4_part;
  using testing::mp4_parts;
  const auto* moov = mp4_part(mp4_parts(file, 0, file.size()), "moov");
  const auto* udta = mp4_part(mp4_parts(file, moov->body, moov->end), "udta");
  const auto* meta = mp4_part(mp4_parts(file, udta->body, udta->end), "meta");
  const auto* ilst = mp4_part(mp4_parts(file, meta->body + 4, meta->end), "ilst");
  uint64_t count = 0;
  for (const auto& item : mp4_parts(file, ilst->body, ilst->end)) {
    count += 1 + mp4_parts(file, item.body, item.end).size();
  }
  return count;
}

std::string wavpack_without_tag() {
  const std::string file = slurp(testing::fixture("tagged.wv"));
  return file.substr(0, file.find("APETAGEX"));
}

struct Kind {
  const char* name;
  FileType type;
  // A file of the kind holding `n` items as the bound counts them.
  std::function<std::string(uint64_t n)> make;
};

std::vector<Kind> kinds() {
  using testing::mp3_with;
  using testing::v23_frame;
  using testing::v23_tag;
  const uint64_t m4a_base = m4a_items();
  return {
      {"ID3v2.3 frames of an MP3", FileType::kMpeg,
       [](uint64_t n) {
         return mp3_with(v23_tag(repeated(v23_frame("TXXX", "\0a\0b"), n), 0, 16));
       }},
      {"ID3v2.4 frames of an MP3", FileType::kMpeg,
       [](uint64_t n) {
         const std::string frames = repeated(v24_frame(), n);
         return id3_head('\4', frames.size()) + frames + testing::mpeg_frames();
       }},
      {"ID3v2.2 frames of an MP3", FileType::kMpeg,
       [](uint64_t n) {
         const std::string frames = repeated(std::string("TT2\0\0\x02\0a", 8), n);
         return id3_head('\2', frames.size()) + frames + testing::mpeg_frames();
       }},
      {"ID3v2 frames of an MP3's ID3v2 tag behind an extended header", FileType::kMpeg,
       [](uint64_t n) {
         const std::string frames = repeated(v23_frame("TXXX", "\0a\0b"), n);
         return mp3_with(v23_tag(be32_bytes(6) + std::string(6, '\0') + frames, 0x40, 16));
       }},
      {"ID3v2 frames of an ADTS stream", FileType::kAac,
       [](uint64_t n) {
         return v23_tag(repeated(v23_frame("TXXX", "\0a\0b"), n), 0, 16) +
                slurp(testing::fixture("tagged.aac"))
                    .substr(testing::id3v2_size_of(slurp(testing::fixture("tagged.aac"))));
       }},
      {"the frames of a WAV's ID3 chunk (and its three chunks)", FileType::kWav,
       [](uint64_t n) {
         const std::string frames = repeated(v24_frame(), n - 3);
         const std::string tag = id3_head('\4', frames.size()) + frames;
         return wav_with(
             chunk_head("id3 ", static_cast<uint32_t>(tag.size()), testing::kRiffSizes) + tag);
       }},
      {"the entries of a WAV's INFO list (and its three chunks)", FileType::kWav,
       [](uint64_t n) {
         const std::string list = "INFO" + repeated("ICMT" + le32_bytes(2) + "a" + '\0', n - 3);
         return wav_with(
             chunk_head("LIST", static_cast<uint32_t>(list.size()), testing::kRiffSizes) + list);
       }},
      {"the chunks of an AIFF file", FileType::kAiff,
       [](uint64_t n) {
         const std::string body =
             "AIFF" + chunk_head("COMM", 18, testing::kAiffSizes) +
             chunk_body("tagged.aiff", "COMM", testing::kAiffSizes) +
             chunk_head("SSND",
                        static_cast<uint32_t>(
                            chunk_body("tagged.aiff", "SSND", testing::kAiffSizes).size()),
                        testing::kAiffSizes) +
             chunk_body("tagged.aiff", "SSND", testing::kAiffSizes) +
             repeated(chunk_head("ANNO", 2, testing::kAiffSizes) + "a" + '\0', n - 2);
         return chunk_head("FORM", static_cast<uint32_t>(body.size()), testing::kAiffSizes) + body;
       }},
      {"the comments of a FLAC file (and its two blocks)", FileType::kFlac,
       [](uint64_t n) { return testing::flac_with_blocks(0, static_cast<uint32_t>(n - 2)); }},
      {"the metadata blocks of a FLAC file", FileType::kFlac,
       [](uint64_t n) { return testing::flac_with_blocks(static_cast<uint32_t>(n - 2), 0); }},
      {"the comments of an Ogg Vorbis stream", FileType::kOggVorbis,
       [](uint64_t n) {
         return testing::ogg_with_comments("tagged.ogg", "\x03vorbis", static_cast<uint32_t>(n));
       }},
      {"the comments of an Opus stream", FileType::kOpus,
       [](uint64_t n) {
         return testing::ogg_with_comments("tagged_opus.ogg", "OpusTags", static_cast<uint32_t>(n));
       }},
      {"the comments of a Speex stream", FileType::kSpeex,
       [](uint64_t n) {
         return testing::ogg_with_comments("tagged_speex.ogg", "", static_cast<uint32_t>(n));
       }},
      {"the comments of an Ogg FLAC stream", FileType::kOggFlac,
       [](uint64_t n) {
         const std::string head = be32_bytes(static_cast<uint32_t>(14 + 7 * n));
         return testing::ogg_with_comments("tagged_flac.ogg", "\x84" + head.substr(1),
                                           static_cast<uint32_t>(n));
       }},
      {"the items of an MP4 file's ilst", FileType::kMp4,
       [m4a_base](uint64_t n) {
         return testing::m4a_with(repeated(testing::mp4_atom("zzzz", ""), n - m4a_base));
       }},
      {"the values of one MP4 item", FileType::kMp4,
       [m4a_base](uint64_t n) {
         return testing::m4a_with(
             testing::mp4_atom("\251cmt", repeated(testing::mp4_data(1, "a"), n - m4a_base - 1)));
       }},
      {"the items of a WavPack file's APE tag", FileType::kWavPack,
       [](uint64_t n) {
         return wavpack_without_tag() + testing::ape_tag(static_cast<uint32_t>(n));
       }},
      {"the items of an APE tag before an MP3's ID3v1 tag", FileType::kMpeg,
       [](uint64_t n) {
         return testing::mpeg_frames() + testing::ape_tag(static_cast<uint32_t>(n)) +
                testing::id3v1_tag();
       }},
  };
}

TEST(ItemCount, AFileHoldingTheBoundPassesAndOneMoreIsRefused) {
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    const std::string at_bound = kind.make(kMostItems);
    const Status passed = refuse_too_many_items(kind.type, testing::image_of(at_bound));
    EXPECT_TRUE(passed.ok()) << passed.error();
    const std::string past = kind.make(kMostItems + 1);
    const Status refused = refuse_too_many_items(kind.type, testing::image_of(past));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), kRefusal);
  }
}

// A count the file states is what every reader loops over: taken as it stands, however few
// entries follow.
TEST(ItemCount, ACountAFileStatesIsTakenAsItStands) {
  std::string flac = testing::flac_with_blocks(0, 2);
  // The comment block's count, behind its head and the vendor string.
  const size_t count_at = flac.find("vendor") + 6;
  flac.replace(count_at, 4, le32_bytes(0xffffffffu));
  std::string ape = wavpack_without_tag() + testing::ape_tag(3);
  ape.replace(ape.size() - 32 + 16, 4, le32_bytes(1000000));
  for (const auto& [name, type, bytes] :
       std::vector<std::tuple<const char*, FileType, std::string>>{
           {"a FLAC comment block stating 4 billion comments", FileType::kFlac, flac},
           {"an APE footer stating a million items", FileType::kWavPack, ape}}) {
    SCOPED_TRACE(name);
    const Status refused = refuse_too_many_items(type, testing::image_of(bytes));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), kRefusal);
  }
}

TEST(ItemCount, EveryCommittedFixturePasses) {
  for (const auto& entry : stdfs::directory_iterator(testing::fixture(""))) {
    const std::optional<FileType> type = file_type_of(entry.path());
    if (!type) continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::string bytes = slurp(entry.path());
    const Status counted = refuse_too_many_items(*type, testing::image_of(bytes));
    EXPECT_TRUE(counted.ok()) << counted.error();
  }
}

// The shapes of the reports: tens of thousands of one-letter comments or one-byte frames.
TEST(ItemCount, FilesOfManyTinyItemsAreRefusedUntouched) {
  struct Case {
    const char* name;
    const char* file_name;
    FileType type;
    std::string bytes;
  };
  const Case cases[] = {
      {"a FLAC file of 50,000 one-letter comments", "a.flac", FileType::kFlac,
       testing::flac_with_blocks(0, 50000)},
      {"an MP3 of 400,000 one-byte frames", "a.mp3", FileType::kMpeg,
       testing::mp3_with(testing::v23_tag(
           repeated(testing::v23_frame("TPE1", std::string(1, '\0')), 400000), 0, 16))},
      {"an M4A of 20,000 items", "a.m4a", FileType::kMp4,
       testing::m4a_with(repeated(testing::mp4_atom("\251cmt", testing::mp4_data(1, "a")), 20000))},
  };
  test_support::SkippedRows skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::expect_refused_untouched(skipped, c.name, c.file_name, c.bytes, c.type, kRefusal);
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

// The other side: a file far richer than any a tagger writes, still well below the bound, saves
// on both routes with every item it held.
TEST(ItemCount, ARichFileBelowTheBoundSavesWithEveryItem) {
  const std::string bytes = testing::flac_with_blocks(0, 2000);
  test_support::SkippedRows skipped;
  for (const testing::PageEdit& e : testing::page_edits()) {
    for (const bool into : {false, testing::kIntoTheFile}) {
      SCOPED_TRACE(std::string(e.name) + (into ? ", into the file" : ", whole file"));
      auto check = [&](const Status& saved, const stdfs::path& track) {
        ASSERT_TRUE(saved.ok()) << saved.error();
        Result<TaggedFile> opened = TaggedFile::open(track);
        ASSERT_TRUE(opened.ok()) << opened.error();
        const std::vector<TagContents> tags = opened->tags();
        ASSERT_FALSE(tags.empty());
        size_t kept = 0;
        for (const TagItem& item : tags.front().items) kept += item.key == "A" && item.value == "b";
        EXPECT_EQ(kept, 2000u);
      };
      skipped.note(e.name,
                   testing::save_on_route(into, "a.flac", bytes, FileType::kFlac, e.edit, check));
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

}  // namespace
}  // namespace item_count
}  // namespace vedided::tags
