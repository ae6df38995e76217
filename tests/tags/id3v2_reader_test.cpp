// The one ID3v2 reader: headers of versions 2.2 to 2.4, extended headers judged by the forms of
// their version, frames read on behind a zero-size frame, unsynchronisation of the tag and of a
// frame, data length indicators and opaque content.
#include "tags/internal/walks/id3v2_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tag_shapes.h"

namespace vedided::tags {
// Its own namespace: the test sources are compiled several to a unit.
namespace id3v2_reader {
namespace {

namespace id3v2 = internal::id3v2;
using testing::be32_bytes;
using testing::v23_frame;
using testing::v23_text;

std::string synchsafe_bytes(uint32_t v) {
  return {static_cast<char>((v >> 21) & 0x7f), static_cast<char>((v >> 14) & 0x7f),
          static_cast<char>((v >> 7) & 0x7f), static_cast<char>(v & 0x7f)};
}
std::string v22_frame(const std::string& id, const std::string& body) {
  return id + be32_bytes(static_cast<uint32_t>(body.size())).substr(1) + body;
}
std::string v24_frame(const std::string& id, const std::string& body, unsigned flags = 0) {
  return id + synchsafe_bytes(static_cast<uint32_t>(body.size())) +
         std::string{static_cast<char>(flags >> 8), static_cast<char>(flags)} + body;
}
std::string head(int version, unsigned char flags, size_t size) {
  return std::string("ID3") + static_cast<char>(version) + '\0' + static_cast<char>(flags) +
         synchsafe_bytes(static_cast<uint32_t>(size));
}

// The tag `body` makes with the header's version and flags, read.
id3v2::Tag read(int version, unsigned char flags, const std::string& body) {
  const std::optional<id3v2::Header> header =
      id3v2::parse_header(head(version, flags, body.size()));
  EXPECT_TRUE(header);
  return header ? id3v2::read_tag(*header, body) : id3v2::Tag{};
}

std::vector<std::string> ids(const id3v2::Tag& tag) {
  std::vector<std::string> out;
  for (const id3v2::Frame& f : tag.frames) out.push_back(f.id);
  return out;
}

TEST(Id3v2Reader, ReadsTheFramesBehindAZeroSizeFrameInEveryVersion) {
  struct Case {
    int version;
    std::string body;
    std::vector<std::string> ids;
  } cases[] = {
      {2,
       v22_frame("TT2", std::string("\0A", 2)) + v22_frame("TCR", "") +
           v22_frame("TAL", std::string("\0B", 2)),
       {"TT2", "TAL"}},
      {3,
       v23_text("TIT2", "A") + v23_frame("TCOP", "") + v23_text("TALB", "B") +
           v23_frame("MCDI", "\x01\x02"),
       {"TIT2", "TALB", "MCDI"}},
      {4,
       v24_frame("TIT2", std::string("\0A", 2)) + v24_frame("TCOP", "") +
           v24_frame("TALB", std::string("\0B", 2)),
       {"TIT2", "TALB"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("version 2." + std::to_string(c.version));
    EXPECT_EQ(ids(read(c.version, 0, c.body + std::string(64, '\0'))), c.ids);
  }
}

TEST(Id3v2Reader, PaddingOrBytesThatAreNoFrameEndTheFrames) {
  EXPECT_EQ(ids(read(3, 0, v23_text("TIT2", "A") + std::string(32, '\0') + v23_text("TALB", "B"))),
            std::vector<std::string>{"TIT2"});
  EXPECT_EQ(ids(read(3, 0, v23_text("TIT2", "A") + "junk!!!!!!!" + v23_text("TALB", "B"))),
            std::vector<std::string>{"TIT2"});
  // A frame whose size runs past the tag is read as far as the tag goes.
  const id3v2::Tag cut = read(3, 0,
                              v23_text("TIT2", "A") + "TALB" + be32_bytes(100) +
                                  std::string(2, '\0') + std::string("\0B", 2));
  ASSERT_EQ(cut.frames.size(), 2u);
  EXPECT_EQ(cut.frames[1].data, std::string("\0B", 2));
}

TEST(Id3v2Reader, UndoesUnsynchronisationAndTakesOffWhatFrameFlagsAnnounce) {
  const std::string text("\x03\xff\xfe", 3), stored("\x03\xff\x00\xfe", 4);
  // Version 2.3: the whole tag, sizes counted as stored after it is undone.
  const std::string v23_stored = "TIT2" + be32_bytes(3) + std::string(2, '\0') + stored;
  ASSERT_EQ(read(3, 0x80, v23_stored).frames.size(), 1u);
  EXPECT_EQ(read(3, 0x80, v23_stored).frames[0].data, text);
  // Version 2.4: each frame by its own flag, or every frame by the tag's; a data length
  // indicator taken off.
  const id3v2::Tag own = read(4, 0, v24_frame("TIT2", stored, 0x0002));
  ASSERT_EQ(own.frames.size(), 1u);
  EXPECT_EQ(own.frames[0].data, text);
  const id3v2::Tag whole = read(4, 0x80, v24_frame("TIT2", stored));
  ASSERT_EQ(whole.frames.size(), 1u);
  EXPECT_EQ(whole.frames[0].data, text);
  const id3v2::Tag indicated = read(4, 0, v24_frame("TIT2", synchsafe_bytes(3) + stored, 0x0003));
  ASSERT_EQ(indicated.frames.size(), 1u);
  EXPECT_EQ(indicated.frames[0].data, text);
  // A plain size where the synchsafe one is none (a writer of version 2.4 that states 2.3's).
  const std::string long_text = "\x03" + std::string(200, 'a');
  const id3v2::Tag plain = read(4, 0, "TIT2" + be32_bytes(201) + std::string(2, '\0') + long_text);
  ASSERT_EQ(plain.frames.size(), 1u);
  EXPECT_EQ(plain.frames[0].data, long_text);
}

// Compressed or encrypted content is left as stored; a grouped frame's group byte is taken off its
// content, where each version puts it: first of the bytes its flags announce in version 2.4
// (before a data length indicator, inside the frame's unsynchronisation), the only one in 2.3.
TEST(Id3v2Reader, CompressedOrEncryptedContentIsOpaqueAndAGroupByteIsTakenOff) {
  struct Case {
    int version;
    unsigned flags;
    std::string stored;
    bool opaque;
    std::optional<unsigned char> group;
    std::string data;
  } cases[] = {
      {3, 0x0080, std::string("\0ABCDEF", 7), true, std::nullopt, std::string("\0ABCDEF", 7)},
      {3, 0x0040, std::string("\0ABCDEF", 7), true, std::nullopt, std::string("\0ABCDEF", 7)},
      {3, 0x00a0, std::string("\0ABCDEF", 7), true, std::nullopt, std::string("\0ABCDEF", 7)},
      {3, 0x0020, std::string("\x07\0ABCDEF", 8), false, 0x07, std::string("\0ABCDEF", 7)},
      {3, 0x0000, std::string("\0ABCDEF", 7), false, std::nullopt, std::string("\0ABCDEF", 7)},
      {4, 0x0008, std::string("\0ABCDEF", 7), true, std::nullopt, std::string("\0ABCDEF", 7)},
      {4, 0x0004, std::string("\0ABCDEF", 7), true, std::nullopt, std::string("\0ABCDEF", 7)},
      {4, 0x0040, std::string("\x07\0ABCDEF", 8), false, 0x07, std::string("\0ABCDEF", 7)},
      {4, 0x0041, std::string("\x07\0\0\0\x07\0ABCDEF", 12), false, 0x07,
       std::string("\0ABCDEF", 7)},
      {4, 0x0042, std::string("\xff\0\0ABCDEF", 9), false, 0xff, std::string("\0ABCDEF", 7)},
      {4, 0x0000, std::string("\0ABCDEF", 7), false, std::nullopt, std::string("\0ABCDEF", 7)}};
  for (const Case& c : cases) {
    SCOPED_TRACE("version 2." + std::to_string(c.version) + " flags " + std::to_string(c.flags));
    const std::string frame =
        c.version == 3
            ? "TIT2" + be32_bytes(static_cast<uint32_t>(c.stored.size())) +
                  std::string{static_cast<char>(c.flags >> 8), static_cast<char>(c.flags)} +
                  c.stored
            : v24_frame("TIT2", c.stored, c.flags);
    const id3v2::Tag tag = read(c.version, 0, frame);
    ASSERT_EQ(tag.frames.size(), 1u);
    EXPECT_EQ(tag.frames[0].opaque, c.opaque);
    EXPECT_EQ(tag.frames[0].group, c.group);
    EXPECT_EQ(tag.frames[0].data, c.data);
  }
  // A compressed version 2.2 tag (its flag where later versions announce an extended header).
  EXPECT_TRUE(read(2, 0x40, v22_frame("TT2", std::string("\0A", 2))).frames.empty());
}

// Every form an extended header has in its version fits, and the frames behind it are read; a
// size that fits none is told apart (the save refuses it).
TEST(Id3v2Reader, AnExtendedHeaderFitsOnlyAFormOfItsVersion) {
  struct Case {
    const char* name;
    int version;
    std::string extended;
    bool fits;
  } cases[] = {
      {"2.3 without a CRC", 3, be32_bytes(6) + std::string(2, '\0') + be32_bytes(64), true},
      {"2.3 with a CRC", 3,
       be32_bytes(10) + "\x80" + std::string(1, '\0') + be32_bytes(64) + "CRC!", true},
      {"2.3 stating 6 for a CRC", 3,
       be32_bytes(6) + "\x80" + std::string(1, '\0') + be32_bytes(64) + "CRC!", false},
      {"2.3 stating 10 without a CRC", 3,
       be32_bytes(10) + std::string(2, '\0') + be32_bytes(64) + std::string(4, '\0'), false},
      {"2.3 stating 8", 3, be32_bytes(8) + std::string(2, '\0') + be32_bytes(64) + "..", false},
      {"2.4 without flags", 4, synchsafe_bytes(6) + "\x01" + std::string(1, '\0'), true},
      {"2.4 with a CRC", 4, synchsafe_bytes(12) + "\x01\x20\x05" + std::string(5, '\x01'), true},
      {"2.4 marked as an update", 4, synchsafe_bytes(7) + "\x01\x40" + std::string(1, '\0'), true},
      {"2.4 with restrictions", 4, synchsafe_bytes(8) + "\x01\x10\x01\x03", true},
      {"2.4 with all three", 4,
       synchsafe_bytes(15) + "\x01\x70" + std::string(1, '\0') + "\x05" + std::string(5, '\x01') +
           "\x01\x03",
       true},
      {"2.4 stating its size without its own bytes", 4,
       synchsafe_bytes(2) + "\x01" + std::string(1, '\0'), false},
      {"2.4 stating a CRC it does not hold", 4, synchsafe_bytes(6) + "\x01\x20", false},
      {"2.4 with two flag bytes", 4, synchsafe_bytes(7) + "\x02" + std::string(2, '\0'), false},
  };
  const std::string frames23 = v23_text("TIT2", "Title") + v23_text("TALB", "Album");
  const std::string frames24 =
      v24_frame("TIT2", std::string("\0Title", 6)) + v24_frame("TALB", std::string("\0Album", 6));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const id3v2::Tag tag =
        read(c.version, 0x40,
             c.extended + (c.version == 3 ? frames23 : frames24) + std::string(64, '\0'));
    ASSERT_TRUE(tag.extended);
    EXPECT_EQ(tag.extended->fits, c.fits);
    // The tag library, which reads every size as version 2.4 states it, is shown one that lands
    // on the first frame, only for a fitting header of version 2.3.
    EXPECT_EQ(tag.extended->size_as_v24.has_value(), c.fits && c.version == 3);
    if (tag.extended->size_as_v24) {
      EXPECT_EQ(id3v2::synchsafe(*tag.extended->size_as_v24), c.extended.size());
    }
    if (c.fits) {
      EXPECT_EQ(ids(tag), (std::vector<std::string>{"TIT2", "TALB"}));
    }
  }
}

TEST(Id3v2Reader, AHeaderNeedsItsMarkAKnownVersionAndASynchsafeSize) {
  EXPECT_EQ(id3v2::stated_tag_end(head(4, 0, 1000)), 1010u);
  EXPECT_EQ(id3v2::stated_tag_end(head(9, 0, 1000)), 1010u) << "the version is not looked at";
  EXPECT_FALSE(id3v2::stated_tag_end("ID3\x04\0\0\0\0\x80\0"));
  EXPECT_FALSE(id3v2::stated_tag_end("ID2\x04\0\0\0\0\0\0"));
  EXPECT_FALSE(id3v2::stated_tag_end("ID3\x04"));
  for (int version : {2, 3, 4}) EXPECT_TRUE(id3v2::parse_header(head(version, 0, 10)));
  EXPECT_FALSE(id3v2::parse_header(head(1, 0, 10)));
  EXPECT_FALSE(id3v2::parse_header(head(5, 0, 10)));
  EXPECT_FALSE(id3v2::parse_header("ID3\x04\xff\0\0\0\0\0"));
}

}  // namespace
}  // namespace id3v2_reader
}  // namespace vedided::tags
