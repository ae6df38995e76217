// The item check compares what an ID3v2 tag's items mean, not their bytes: an old tag and the
// tag the tag library writes of it as version 2.4 keep an item when it holds the same value in
// another form, and lose it when the value is gone or changed. Each row is an MP3 before and
// after; the edit names nothing (or what the row says).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio_fixture.h"
#include "tag_shapes.h"
#include "tags/internal/items/id3v2_items.h"
#include "tags/internal/items/items_kept.h"
#include "tags/tag_writer.h"

namespace vedided::tags {
// Its own namespace: the test sources are compiled several to a unit.
namespace item_meaning {
namespace {

using internal::NamedItems;
using testing::be32_bytes;
using testing::image_of;
using testing::mp3_with;
using testing::v23_frame;
using testing::v23_tag;
using testing::v23_text;

// Packs a size into four bytes of seven bits each, highest group first, with the top bit of every
// byte clear: 200 is 1 * 128 + 72 and becomes 00 00 01 48. Bits from 2^28 up are dropped, so sizes
// have to stay below that.
std::string synchsafe_bytes(uint32_t v) {
  return {static_cast<char>((v >> 21) & 0x7f), static_cast<char>((v >> 14) & 0x7f),
          static_cast<char>((v >> 7) & 0x7f), static_cast<char>(v & 0x7f)};
}
// Builds a ten-byte head and puts the body right behind it. The size in the head counts the body
// alone, and no padding is added, so a second tag or the audio can be appended directly.
std::string tag_of(int version, const std::string& body, unsigned char flags = 0) {
  // The version goes in as a number, not a digit, and the NUL after it is added as a char because
  // an empty string literal would add nothing.
  std::string out = std::string("ID3") + static_cast<char>(version) + '\0' +
                    static_cast<char>(flags) + synchsafe_bytes(static_cast<uint32_t>(body.size()));
  return out + body;
}
// Version 2.2 frames have a three-letter id, a plain three-byte size and no flags. Dropping the
// first of the four big-endian bytes gives that size, which holds for bodies below 2^24 bytes:
// "Title" behind its encoding byte is 6 bytes, stored as 00 00 06.
std::string v22(const std::string& id, const std::string& body) {
  return id + be32_bytes(static_cast<uint32_t>(body.size())).substr(1) + body;
}
// Unlike version 2.2, the size is synchsafe and two zero flag bytes follow it. The two size forms
// part ways from 128 bytes on.
std::string v24(const std::string& id, const std::string& body) {
  return id + synchsafe_bytes(static_cast<uint32_t>(body.size())) + std::string(2, '\0') + body;
}
// The leading byte names the text encoding: 0 for Latin-1 here, 3 for UTF-8 in the next helper.
std::string latin1(const std::string& s) { return std::string(1, '\0') + s; }
std::string utf8(const std::string& s) { return "\x03" + s; }
// Takes an explicit length because a string made from a bare literal would end at its first NUL.
// The count leaves out the literal's own terminator: "producer\0Producer" is 8 + 1 + 8 = 17.
std::string bytes(const char* s, size_t n) { return std::string(s, n); }

struct Row {
  const char* name;
  // Both sides are whole file images, tags and audio together.
  std::string before;
  std::string after;
  bool kept;
  // The items the edit names, whose change is no loss. Rows that leave it out name nothing, so
  // every item has to keep its meaning.
  NamedItems named = {};
};

TEST(ItemMeaning, ATagKeepsWhatItsItemsMeanAcrossTheConversionToVersion24) {
  // The same audio ends both images of a row, so only the tags can differ.
  const std::string mp3 = testing::mpeg_frames();
  auto file = [&](const std::string& tag) { return tag + mp3; };
  const std::string picture = testing::cover_bytes(500);
  // Used by the last two rows, where the title changes in both: naming it leaves the MCDI frame
  // alone to decide the result.
  NamedItems title;
  title.keys = {ItemKey::kTrackTitle};
  // Literals are split after a hex escape because the escape would swallow a following hex digit,
  // such as the "e" of "eng". The comment row's ten bytes are encoding 1, "eng", a two-byte
  // terminator for the empty description, then a byte-order mark and a little-endian "a". In the
  // URL rows the closing NUL may go, but the slash before it may not.
  const Row rows[] = {
      {"version 2.2 ids under their 2.4 ids",
       file(tag_of(2, v22("TT2", latin1("Title")) + v22("TP1", latin1("Artist")) +
                          v22("TCM", latin1("Composer")) + v22("TPA", latin1("1/2")) +
                          v22("PIC", latin1("PNG") + "\x03" + std::string(1, '\0') + picture))),
       file(tag_of(4, v24("TIT2", utf8("Title")) + v24("TPE1", utf8("Artist")) +
                          v24("TCOM", utf8("Composer")) + v24("TPOS", utf8("1/2")) +
                          v24("APIC", latin1("image/png") + std::string(1, '\0') + "\x03" +
                                          std::string(1, '\0') + picture))),
       true},
      {"IPLS as TIPL", file(v23_tag(v23_text("IPLS", bytes("producer\0Producer", 17)))),
       file(tag_of(4, v24("TIPL", utf8(bytes("producer\0Producer", 17))))), true},
      {"UTF-16 with a byte-order mark as UTF-8",
       file(v23_tag(testing::v23_utf16("TPE1", "Artist", true))),
       file(tag_of(4, v24("TPE1", utf8("Artist")))), true},
      {"a comment's empty description without a byte-order mark",
       file(v23_tag(v23_frame("COMM", bytes("\x01"
                                            "eng\0\0\xff\xfe"
                                            "a\0",
                                            10)))),
       file(tag_of(4, v24("COMM", bytes("\x03"
                                        "eng\0a",
                                        6)))),
       true},
      {"a URL ending in a NUL, and a user URL",
       file(v23_tag(v23_frame("WOAR", bytes("http://a.example/\0", 18)) +
                    v23_frame("WXXX", bytes("\0desc\0http://b.example/\0", 24)))),
       file(
           tag_of(4, v24("WOAR", "http://a.example/") + v24("WXXX", bytes("\x03"
                                                                          "desc\0http://b.example/",
                                                                          23)))),
       true},
      {"the original year under its 2.4 id", file(v23_tag(v23_text("TORY", "1990"))),
       file(tag_of(4, v24("TDOR", utf8("1990")))), true},
      {"a genre reference and refinement by what they name",
       file(v23_tag(v23_text("TCON", "(17)(RX)"))),
       file(tag_of(4, v24("TCON", utf8(bytes("17\0RX", 5))))), true},
      {"an extended header with a CRC, which holds no item",
       file(v23_tag(be32_bytes(10) + "\x80" + std::string(1, '\0') + be32_bytes(0) + "CRC!" +
                        v23_text("TALB", "Album"),
                    0x40)),
       file(tag_of(4, v24("TALB", utf8("Album")))), true},
      {"a second tag's item under a key the first holds, which no reader shows",
       file(tag_of(4, v24("TALB", utf8("Album"))) + v23_tag(v23_text("TALB", "Old album"))),
       file(tag_of(4, v24("TALB", utf8("Album")))), true},
      // Lost or changed.
      {"a genre's literal parenthesis cut", file(v23_tag(v23_text("TCON", "(Live) Rock"))),
       file(tag_of(4, v24("TCON", utf8(" Rock")))), false},
      {"one of a genre's values dropped",
       file(tag_of(4, v24("TCON", utf8(bytes("(Live)\0Rock", 11))))),
       file(tag_of(4, v24("TCON", utf8("Rock")))), false},
      {"an escaped parenthesis cut", file(v23_tag(v23_text("TCON", "((Foo) Bar"))),
       file(tag_of(4, v24("TCON", utf8(" Bar")))), false},
      {"a URL changed", file(v23_tag(v23_frame("WOAR", bytes("http://a.example/\0", 18)))),
       file(tag_of(4, v24("WOAR", "http://a.example"))), false},
      {"UTF-16 without a byte-order mark, read as something else",
       file(v23_tag(testing::v23_utf16("TPE1", "Artist", false))),
       file(tag_of(4, v24("TPE1", utf8("Artist")))), false},
      {"a frame version 2.4 has no more", file(v23_tag(v23_text("TSIZ", "8000"))),
       file(tag_of(4, "")), false},
      {"a second tag's item under a key only it holds",
       file(tag_of(4, v24("TIT2", utf8("Title"))) + v23_tag(v23_text("TALB", "Album"))),
       file(tag_of(4, v24("TIT2", utf8("Title")))), false},
      // A frame the decoder library does not show, behind a zero-size frame: only the item
      // check's own reader, which reads on behind it, sees it go.
      {"a frame behind a zero-size frame",
       file(v23_tag(v23_text("TIT2", "Title") + v23_frame("TCOP", "") +
                    v23_frame("MCDI", "\x01\x02\x03"))),
       file(tag_of(4, v24("TIT2", utf8("New title")))), false, title},
      {"the same frame kept",
       file(v23_tag(v23_text("TIT2", "Title") + v23_frame("TCOP", "") +
                    v23_frame("MCDI", "\x01\x02\x03"))),
       file(tag_of(4, v24("TIT2", utf8("New title")) + v24("MCDI", "\x01\x02\x03"))), true, title},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The after image is written by hand in the row, so this tests the comparison alone and no tag
    // is converted here.
    const Status s = internal::same_unnamed_items(image_of(r.before), image_of(r.after),
                                                  FileType::kMpeg, r.named);
    if (r.kept) {
      EXPECT_TRUE(s.ok()) << s.error();
    } else {
      // Fatal, so the error is read only from a failed status; it also ends the test, leaving
      // later rows unrun.
      ASSERT_FALSE(s.ok());
      // Matching the exact message keeps a refusal for some other reason from passing as a lost
      // item.
      EXPECT_EQ(s.error(), kItemsWouldBeLost);
    }
  }
}

// Compares meanings in pairs, without building any tag. Each side is a list because one genre
// frame can hold several values: the single "(17)(RX)Rock" has to equal the three values "17",
// "RX" and "Rock".
TEST(ItemMeaning, AGenreMeansWhatItsReferencesRefinementsAndTextName) {
  using internal::genre_meaning;
  struct Case {
    std::vector<std::string> a, b;
    // The false cases guard against meanings that vanish: "(Hip Hop)" and "(255)" must differ from
    // an empty list, though neither is replaced by a genre name.
    bool same;
  } cases[] = {
      {{"(17)"}, {"Rock"}, true},
      {{"(17)"}, {"17"}, true},
      {{"(17)Rock"}, {"Rock"}, true},
      {{"(RX)"}, {"RX"}, true},
      {{"(CR)"}, {"CR"}, true},
      {{"(17)(RX)Rock"}, {"17", "RX", "Rock"}, true},
      {{"((Foo) Bar"}, {"(Foo) Bar"}, true},
      {{"(255)"}, {"255"}, true},
      {{"(Live) Rock"}, {" Rock"}, false},
      {{"(Live)", "Rock"}, {"Rock"}, false},
      {{"((Foo) Bar"}, {" Bar"}, false},
      {{"(Hip Hop)"}, {}, false},
      {{"(255)"}, {}, false},
      {{"(RX)"}, {"CR"}, false},
  };
  for (const Case& c : cases) {
    // Needs a non-empty first list; only the second may be empty. The label can repeat, as "(17)"
    // and "(255)" each open two cases.
    SCOPED_TRACE(c.a.front());
    // Comparing the two booleans covers both the equal and the unequal cases, but a failure prints
    // only true or false, not the meanings.
    EXPECT_EQ(genre_meaning(c.a) == genre_meaning(c.b), c.same);
  }
}

}  // namespace
}  // namespace item_meaning
}  // namespace vedided::tags
