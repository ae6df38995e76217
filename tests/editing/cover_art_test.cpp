/*
 * Checks that a front cover written into an audio file comes back unchanged, in the file and in
 * the JSON reply. Each format row pairs a tagged fixture with callbacks that go through TagLib, so
 * the result is compared with a second view of the file. One parameterised test runs the same
 * replace steps on each row. The tests on single fixtures then pin the MIME rule, the path checks,
 * the command arguments and the exact reply text.
 */
#include "editing/cover_art.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "edit_fixture.h"
#include "editing/commands.h"
#include "editing/path_guard.h"
#include "shell/dispatch_fixture.h"

namespace vedided::editing {
namespace {

using test_support::slurp;
using ::testing::StartsWith;
namespace fsys = std::filesystem;

// A picture as TagLib itself sees it in the file, read apart from the code under test.
struct Seen {
  // Numbered as in ID3v2 and FLAC pictures, where 3 is the front cover and 4 the back cover.
  int type;
  std::string mime;
  std::string data;
  bool operator==(const Seen&) const = default;
};

// The explicit size keeps NUL bytes: kPng holds 500 of them, and a conversion from a C string
// would stop at the first.
TagLib::ByteVector vec(const std::string& s) {
  return TagLib::ByteVector(s.data(), static_cast<unsigned>(s.size()));
}
std::string str(const TagLib::ByteVector& v) { return std::string(v.data(), v.size()); }

std::vector<Seen> flac_seen(const TagLib::List<TagLib::FLAC::Picture*>& list) {
  std::vector<Seen> out;
  for (auto* p : list) out.push_back({p->type(), p->mimeType().to8Bit(), str(p->data())});
  return out;
}
// The caller owns the returned picture until addPicture takes it over, so nothing here deletes it.
TagLib::FLAC::Picture* flac_picture(const Seen& s) {
  auto* p = new TagLib::FLAC::Picture;
  p->setType(static_cast<TagLib::FLAC::Picture::Type>(s.type));
  p->setMimeType(s.mime);
  p->setData(vec(s.data));
  return p;
}
const char* ape_key(int type) { return type == 3 ? "Cover Art (Front)" : "Cover Art (Back)"; }

// Reads and adds pictures with TagLib directly, per format.
struct Format {
  const char* fixture;
  const char* name;
  std::function<std::vector<Seen>(const fsys::path&)> read;
  // Null for m4a, whose covers carry no picture type; a test must check it before calling.
  std::function<void(const fsys::path&, const std::vector<Seen>&)> add;
};

template <class F>
std::vector<Seen> xiph_read(const fsys::path& p) {
  F f(p.c_str());
  return flac_seen(f.tag()->pictureList());
}
template <class F>
void xiph_add(const fsys::path& p, const std::vector<Seen>& pics) {
  F f(p.c_str());
  for (const auto& s : pics) f.tag()->addPicture(flac_picture(s));
  // ASSERT_TRUE returns from the function on failure, so this helper and the lambdas below that
  // use it must return void.
  ASSERT_TRUE(f.save());
}

// The mp3 row must stay first, because APictureWithoutMimeIsAnsweredAsJpeg takes its add callback
// from kFormats[0].
const Format kFormats[] = {
    {"tagged.mp3", "mp3",
     [](const fsys::path& p) {
       TagLib::MPEG::File f(p.c_str());
       std::vector<Seen> out;
       for (auto* fr : f.ID3v2Tag()->frameList("APIC")) {
         auto* a = static_cast<TagLib::ID3v2::AttachedPictureFrame*>(fr);
         out.push_back({a->type(), a->mimeType().to8Bit(), str(a->picture())});
       }
       return out;
     },
     [](const fsys::path& p, const std::vector<Seen>& pics) {
       TagLib::MPEG::File f(p.c_str());
       for (const auto& s : pics) {
         auto* a = new TagLib::ID3v2::AttachedPictureFrame;
         a->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(s.type));
         a->setMimeType(s.mime);
         a->setPicture(vec(s.data));
         f.ID3v2Tag(true)->addFrame(a);
       }
       ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone));
     }},
    {"tagged.flac", "flac",
     [](const fsys::path& p) {
       TagLib::FLAC::File f(p.c_str());
       return flac_seen(f.pictureList());
     },
     [](const fsys::path& p, const std::vector<Seen>& pics) {
       TagLib::FLAC::File f(p.c_str());
       for (const auto& s : pics) f.addPicture(flac_picture(s));
       ASSERT_TRUE(f.save());
     }},
    {"tagged.ogg", "ogg", xiph_read<TagLib::Ogg::Vorbis::File>,
     xiph_add<TagLib::Ogg::Vorbis::File>},
    {"tagged.opus", "opus", xiph_read<TagLib::Ogg::Opus::File>, xiph_add<TagLib::Ogg::Opus::File>},
    {"tagged.m4a", "m4a",
     [](const fsys::path& p) {
       TagLib::MP4::File f(p.c_str());
       std::vector<Seen> out;
       if (!f.tag()->contains("covr")) return out;
       for (const auto& art : f.tag()->item("covr").toCoverArtList()) {
         out.push_back({3, art.format() == TagLib::MP4::CoverArt::PNG ? "image/png" : "image/jpeg",
                        str(art.data())});
       }
       return out;
     },
     nullptr},
    {"tagged.wv", "wv",
     [](const fsys::path& p) {
       TagLib::WavPack::File f(p.c_str());
       std::vector<Seen> out;
       for (const auto& [key, item] : f.APETag()->itemListMap()) {
         // TagLib keeps these map keys in upper case, so the mixed-case names from ape_key are
         // matched in capitals here and below.
         if (!key.startsWith("COVER ART")) continue;
         TagLib::ByteVector v = item.binaryData();
         // The value is a description, a NUL and then the picture bytes. Without a NUL, find gives
         // -1 and mid(0) returns the whole value.
         int nul = v.find('\0');
         out.push_back({key == "COVER ART (FRONT)" ? 3 : 4, "", str(v.mid(nul + 1))});
       }
       return out;
     },
     [](const fsys::path& p, const std::vector<Seen>& pics) {
       TagLib::WavPack::File f(p.c_str());
       for (const auto& s : pics) {
         TagLib::ByteVector v("d");
         v.append('\0');
         v.append(vec(s.data));
         // setItem replaces an item of the same key, so adding a second front cover here
         // overwrites the first instead of standing beside it.
         f.APETag(true)->setItem(ape_key(s.type), TagLib::APE::Item(ape_key(s.type), v, true));
       }
       ASSERT_TRUE(f.save());
     }},
};

const std::string kJpeg =
    std::string("\xFF\xD8\xFF\xE0", 4) + std::string(3000, '\x7F') + "\xFF\xD9";
// 8 signature bytes, 500 NULs and 3 letters make 511 bytes; any step that handled the data as a C
// string would cut it after byte 8.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(500, '\0') + "end";
const std::string kGif = "GIF89a-back-cover";

// Converting to uint8_t takes a negative char modulo 256, so the byte FF becomes 255 and not -1.
std::vector<uint8_t> as_bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Builds the expected text with the JSON library, apart from append_cover_reply: "GIF" with
// image/gif gives [[71,73,70],"image/gif"].
std::string reply_of(const std::string& data, const std::string& mime) {
  nlohmann::json j = nlohmann::json::array({as_bytes(data), mime});
  return j.dump();
}

// APE items store no MIME type.
std::string stored_mime(const Format& f, const char* mime) {
  return std::string(f.name) == "wv" ? "" : mime;
}

class CoverArt : public testing::TagEditLibrary, public ::testing::WithParamInterface<Format> {};

// The fixtures start without a picture, for which the reply is the JSON null. Each later step
// works on the file the step before left, so their order matters.
TEST_P(CoverArt, AppliesAFrontCoverAndReadsItBack) {
  const Format& f = GetParam();
  const auto file = add(f.fixture, std::string("song.") + f.name);
  EXPECT_EQ(get_cover_art(state(), file.string())->text, "null");

  ASSERT_TRUE(
      apply_cover_art(state(), file.string(), as_bytes(kJpeg), tags::taglib_tag_writer()).ok());
  EXPECT_EQ(f.read(file), (std::vector<Seen>{{3, stored_mime(f, "image/jpeg"), kJpeg}}));
  // The reply names a MIME type for wv too, although the item read above has none stored.
  EXPECT_EQ(get_cover_art(state(), file.string())->text, reply_of(kJpeg, "image/jpeg"));

  if (f.add) {
    // Two more front covers around a back cover: all fronts go, the back one keeps its place.
    f.add(file, {{4, "image/gif", kGif}, {3, "image/jpeg", "second front"}});
    ASSERT_TRUE(
        apply_cover_art(state(), file.string(), as_bytes(kPng), tags::taglib_tag_writer()).ok());
    // The file held front, back, front before this apply, or one front and one back for wv. For wv
    // the order read here comes from the map, where (BACK) sorts before (FRONT).
    std::vector<Seen> seen = f.read(file);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, 4);
    EXPECT_EQ(seen[0].data, kGif);
    EXPECT_EQ(seen[1].type, 3);
    EXPECT_EQ(seen[1].data, kPng);
    EXPECT_EQ(seen[1].mime, stored_mime(f, "image/png"));
    // The first picture is the back cover now.
    EXPECT_EQ(get_cover_art(state(), file.string())->text, reply_of(kGif, "image/gif"));
  } else {
    ASSERT_TRUE(
        apply_cover_art(state(), file.string(), as_bytes(kPng), tags::taglib_tag_writer()).ok());
    EXPECT_EQ(f.read(file), (std::vector<Seen>{{3, "image/png", kPng}}));
    EXPECT_EQ(get_cover_art(state(), file.string())->text, reply_of(kPng, "image/png"));
  }
  // The text items are untouched.
  auto tagged = tags::TaggedFile::open(file);
  ASSERT_TRUE(tagged.ok());
  EXPECT_EQ(tagged->primary_tag()->text(tags::ItemKey::kAlbumTitle), "范特西");
}

INSTANTIATE_TEST_SUITE_P(Formats, CoverArt, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

class CoverArtRules : public testing::TagEditLibrary {};

// Three signature bytes are too few for PNG, and GIF data is still labelled JPEG. Empty data is
// answered as an empty byte list, not as null. Every apply replaces the front cover of the round
// before, so the reply shows the current case.
TEST_F(CoverArtRules, MimeFollowsThePngSignatureOnly) {
  const auto file = add("tagged.mp3", "a.mp3");
  const struct {
    std::string data;
    const char* mime;
  } cases[] = {{kPng, "image/png"},
               {"\x89PN", "image/jpeg"},
               {kJpeg, "image/jpeg"},
               {"", "image/jpeg"},
               {kGif, "image/jpeg"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(
        apply_cover_art(state(), file.string(), as_bytes(c.data), tags::taglib_tag_writer()).ok());
    EXPECT_EQ(get_cover_art(state(), file.string())->text, reply_of(c.data, c.mime));
  }
}

TEST_F(CoverArtRules, APictureWithoutMimeIsAnsweredAsJpeg) {
  const auto file = add("tagged.mp3", "a.mp3");
  // Type 0 is not a front cover, yet the picture is returned: reading does not depend on that
  // type.
  kFormats[0].add(file, {{0, "", "raw"}});
  EXPECT_EQ(get_cover_art(state(), file.string())->text, reply_of("raw", "image/jpeg"));
}

TEST_F(CoverArtRules, GuardsAndRefusals) {
  const auto file = add("tagged.mp3", "a.mp3");
  // A missing file under the root counts as having no cover, while applying a cover to one is an
  // error below.
  EXPECT_EQ(get_cover_art(state(), (root() / "none.mp3").string())->text, "null");
  const auto out = outside() / "out.mp3";
  fsys::copy_file(testing::tag_fixture("tagged.mp3"), out);
  EXPECT_EQ(get_cover_art(state(), out.string()).error(), "path not under library root");
  EXPECT_TRUE(apply_cover_art(state(), out.string(), as_bytes(kJpeg), tags::taglib_tag_writer())
                  .ok());  // no root test
  shell::AppState unset;
  EXPECT_EQ(get_cover_art(unset, file.string()).error(), "library root not set");

  EXPECT_EQ(apply_cover_art(state(), (root() / "none.mp3").string(), {}, tags::taglib_tag_writer())
                .error(),
            "文件不存在: " + (root() / "none.mp3").string());
  EXPECT_EQ(apply_cover_art(state(), root().string(), {}, tags::taglib_tag_writer()).error(),
            std::string("读取文件失败: ") + kPathIsFolder);
  const auto bare = add("no_tag.flac", "bare.flac");
  const std::string before = slurp(bare);
  EXPECT_EQ(
      apply_cover_art(state(), bare.string(), as_bytes(kJpeg), tags::taglib_tag_writer()).error(),
      "文件没有主标签");
  EXPECT_EQ(slurp(bare), before);
}

// 137,80,78,71 is only the first half of the eight-byte PNG signature and already gives image/png.
// 256 does not fit a byte, so the call is refused over its arguments; only the start of that
// message is fixed.
TEST_F(CoverArtRules, CommandsReadByteListsAndReplyTheCover) {
  shell::testing::DispatchFixture fx{commands()};
  ASSERT_TRUE(fx.state().library_root.set(root()).ok());
  const auto file = add("tagged.flac", "a.flac");
  EXPECT_EQ(fx.reply_text("apply_cover_art",
                          {{"absPath", file.string()}, {"imageData", {137, 80, 78, 71, 0}}}),
            "null");
  EXPECT_EQ(fx.reply_text("get_cover_art", {{"absPath", file.string()}}),
            "[[137,80,78,71,0],\"image/png\"]");
  EXPECT_THAT(
      fx.reply_text("apply_cover_art", {{"absPath", file.string()}, {"imageData", {1, 256}}}),
      StartsWith("ERR:invalid args `imageData`"));
}

TEST(CoverReply, WritesEveryByteValue) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string out = "x";
  // The leading x proves that the reply is appended to the text already there, and the quotes in
  // the MIME text that it is escaped as JSON.
  append_cover_reply(out, all, "image/\"png\"");
  EXPECT_EQ(out, "x" + reply_of(all, "image/\"png\""));
  std::string empty;
  append_cover_reply(empty, "", "m");
  EXPECT_EQ(empty, "[[],\"m\"]");
}

}  // namespace
}  // namespace vedided::editing
