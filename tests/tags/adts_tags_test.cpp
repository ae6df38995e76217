// Raw ADTS (.aac) files: their tags as read for the library (the quick reader) against the MPEG
// reader's (used when audio properties are asked for), on streams built to meet every rule of
// the search: a tag at the start or in the middle, MPEG frames before or after it, stray "ID3"
// bytes and frame syncs, ID3v1 and APE tags at the end, and files shorter than those tags.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tag_fixture.h"
#include "tags/tagged_file.h"

namespace vedided::tags {
namespace {

using testing::fixture;
using testing::TempDir;

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The length of the ID3v2 tag at the start of `bytes` (header included).
std::size_t id3v2_size(const std::string& bytes) {
  std::size_t size = 0;
  for (int i = 6; i < 10; ++i) size = (size << 7) | (static_cast<unsigned char>(bytes[i]) & 0x7F);
  return size + 10;
}

struct Pieces {
  std::string tag;     // an ID3v2 tag with title, artist, album, ...
  std::string adts;    // ADTS frames without any tag
  std::string frames;  // MPEG audio frames, several in a row
  std::string id3v1;   // a 128-byte ID3v1 tag
  std::string ape;     // an APE tag (footer only) with one item
};

std::string le32(std::uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(v >> (8 * i));
  return out;
}

Pieces make_pieces() {
  Pieces p;
  const std::string aac = read_bytes(fixture("tagged.aac"));
  p.tag = aac.substr(0, id3v2_size(aac));
  p.adts = aac.substr(p.tag.size());
  const std::string mp3 = read_bytes(fixture("tagged.mp3"));
  p.frames = mp3.substr(id3v2_size(mp3));

  std::string fields = "Trailer title";
  fields.resize(30, '\0');
  std::string artist = "Trailer artist";
  artist.resize(30, '\0');
  p.id3v1 = "TAG" + fields + artist + std::string(30, '\0') + "1999" + std::string(30, '\0');
  p.id3v1 += static_cast<char>(17);

  const std::string key = "Title", value = "Ape title";
  const std::string item =
      le32(static_cast<std::uint32_t>(value.size())) + le32(0) + key + std::string(1, '\0') + value;
  p.ape = item + "APETAGEX" + le32(2000) + le32(static_cast<std::uint32_t>(item.size() + 32)) +
          le32(1) + le32(0) + std::string(8, '\0');
  return p;
}

// What a reader makes of a file: whether it opened, the primary tag's fields and every tag.
std::string snapshot(const Result<TaggedFile>& file) {
  if (!file.ok()) return "error: " + file.error();
  std::string out;
  const TagFields* primary = file->primary_tag();
  out += primary ? "primary\n" : "no primary\n";
  for (ItemKey key : {ItemKey::kTrackTitle, ItemKey::kTrackArtist, ItemKey::kAlbumTitle,
                      ItemKey::kYear, ItemKey::kGenre, ItemKey::kTrackNumber, ItemKey::kComment}) {
    auto text = primary ? primary->text(key) : std::nullopt;
    out += std::string(item_key_name(key)) + "=" + (text ? *text : "<none>") + "\n";
  }
  for (const TagContents& tag : file->tags()) {
    out += "tag " + std::to_string(static_cast<int>(tag.tag_type)) + "\n";
    for (const TagItem& item : tag.items) {
      out += "  " + item.key + (item.is_text ? "=" : "#") + item.value + "\n";
    }
  }
  return out;
}

std::string quick_read(const std::filesystem::path& path) {
  return snapshot(TaggedFile::open(path));
}

std::string mpeg_reader(const std::filesystem::path& path) {
  return snapshot(TaggedFile::open(path, OpenOptions{.read_audio_properties = true}));
}

struct StreamCase {
  const char* name;
  std::string bytes;
  bool titled;  // the primary tag gives the ID3v2 tag's title
};

TEST(AdtsTags, SameAsTheMpegReader) {
  const Pieces p = make_pieces();
  const std::size_t half = p.adts.size() / 2;
  const std::string head = p.adts.substr(0, half), tail = p.adts.substr(half);
  const StreamCase cases[] = {
      {"tag at the start", p.tag + p.adts, true},
      {"no tag", p.adts, false},
      {"tag in the middle", head + p.tag + tail, true},
      {"MPEG frames before the middle tag", head + p.frames + p.tag + tail, false},
      {"MPEG frames after the middle tag", head + p.tag + p.frames + tail, true},
      {"MPEG frames at the start", p.frames + p.tag + p.adts, false},
      {"stray ID3 bytes", head + "ID3\xff\xff\x01garbage" + tail, false},
      {"frame syncs of every kind",
       head + std::string("\xff\xff\xff\xe0\xff\xfb\x90\x00\xff", 9) + p.tag, true},
      {"ID3v1 at the end", p.adts + p.id3v1, false},
      {"APE at the end", p.adts + p.ape, false},
      {"APE before ID3v1", p.tag + p.adts + p.ape + p.id3v1, true},
      {"only ID3v1 (128 bytes)", p.id3v1, false},
      {"ID3v1 in 131 bytes", "abc" + p.id3v1, false},
      {"ID3v1 in 130 bytes", "ab" + p.id3v1, false},
      {"tiny", "ID", false},
      {"empty", "", false},
  };
  TempDir dir;
  int n = 0;
  for (const StreamCase& c : cases) {
    const auto path = dir.path() / ("case" + std::to_string(n++) + ".aac");
    std::ofstream(path, std::ios::binary) << c.bytes;
    const std::string quick = quick_read(path);
    EXPECT_EQ(quick, mpeg_reader(path)) << c.name;
    EXPECT_EQ(quick.find("TrackTitle=<none>") == std::string::npos, c.titled) << c.name << "\n"
                                                                              << quick;
  }
}

TEST(AdtsTags, SameAsTheMpegReaderOnMixedStreams) {
  const Pieces p = make_pieces();
  const std::string parts[] = {p.tag, p.adts, p.frames, "ID3", "\xff\xf1", "\xff\xfb\x90\x64"};
  std::mt19937 random(12345);
  TempDir dir;
  for (int n = 0; n < 60; ++n) {
    std::string bytes;
    const int count = 1 + static_cast<int>(random() % 5);
    for (int i = 0; i < count; ++i) {
      const std::string& part = parts[random() % std::size(parts)];
      // A part cut at a random place, so that tags and frames also appear broken.
      const std::size_t cut = random() % 4 == 0 ? random() % (part.size() + 1) : part.size();
      bytes += part.substr(0, cut);
    }
    if (random() % 3 == 0) bytes += p.ape;
    if (random() % 3 == 0) bytes += p.id3v1;
    const auto path = dir.path() / ("mixed" + std::to_string(n) + ".aac");
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_EQ(quick_read(path), mpeg_reader(path)) << "stream " << n;
  }
}

}  // namespace
}  // namespace vedided::tags
