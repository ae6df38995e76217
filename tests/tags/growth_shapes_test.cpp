// Saves of the odd shapes that the writes into a file itself meet: WAV and AIFF files whose sizes
// say otherwise than their chunks, with bytes behind their end, with the remains of a growth a
// kill cut short, with chunks behind their tag; M4A files with free atoms around their index,
// items outside it, 64-bit sizes, a last atom that runs to the end, two indexes; Ogg Vorbis and
// Opus files whose comment spans pages, shares a page with the setup header, keeps data behind
// it, carries more room than a save keeps, or is the first of a chain. Each save, cut short at
// every call it makes, leaves the old file or the new one to every reader, with the old audio,
// and a file that takes the next edit (growth_states.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio_fixture.h"
#include "container_shapes.h"
#include "grown_audio.h"
#include "growth_states.h"
#include "tag_fixture.h"
#include "test_support/bytes.h"
#include "test_support/files.h"
#include "test_support/skipped_rows.h"

namespace vedided::tags {
namespace {

using test_support::be32_bytes;
using test_support::le32_bytes;
using test_support::slurp;
using testing::fixture;
using testing::kAiffSizes;
using testing::kRiffSizes;
using testing::SaveCase;

// A title far past any room a tag keeps.
TagEdit outgrowing_title() { return testing::title_edit(std::string(1500, 'G')); }

// --- WAV and AIFF ------------------------------------------------------------------------------

// A chunk as stored: its head, its body and, behind an odd body, `pad` (nothing when empty).
std::string stored_chunk(std::string_view id, const std::string& body, bool big_endian,
                         std::string_view pad = std::string_view("\0", 1)) {
  std::string out = testing::chunk_head(id, static_cast<uint32_t>(body.size()), big_endian) + body;
  if (body.size() % 2 != 0) out += pad;
  return out;
}

// The stored chunk `id` of a fixture.
std::string fixture_chunk(const char* fixture_name, std::string_view id, bool big_endian) {
  return stored_chunk(id, testing::chunk_body(fixture_name, id, big_endian), big_endian);
}

// A WAV or AIFF file of `chunks` (as stored), its size as stated: `stated`, or the length of all
// that follows the size.
std::string container(const std::string& chunks, bool big_endian,
                      std::optional<uint32_t> stated = std::nullopt) {
  const std::string body = (big_endian ? "AIFF" : "WAVE") + chunks;
  return testing::chunk_head(big_endian ? "FORM" : "RIFF",
                             stated.value_or(static_cast<uint32_t>(body.size())), big_endian) +
         body;
}

std::string wav_chunk(std::string_view id) { return fixture_chunk("tagged.wav", id, kRiffSizes); }
std::string aiff_chunk(std::string_view id) { return fixture_chunk("tagged.aiff", id, kAiffSizes); }

// tagged.wav's chunks before its ID3 chunk, and the ID3 chunk.
std::string wav_audio() { return wav_chunk("fmt ") + wav_chunk("LIST") + wav_chunk("data"); }
std::string wav_tag() { return wav_chunk("id3 "); }

// `bytes` with its container size stated as `size`.
std::string stating(std::string bytes, uint32_t size, bool big_endian) {
  bytes.replace(4, 4, testing::size_field(size, big_endian));
  return bytes;
}

std::vector<SaveCase> riff_cases() {
  const std::string wav = slurp(fixture("tagged.wav"));
  const auto wav_size = static_cast<uint32_t>(wav.size() - 8);
  const std::string odd_samples = testing::chunk_body("tagged.wav", "data", kRiffSizes).substr(1);
  const std::string odd_data = stored_chunk("data", odd_samples, kRiffSizes);
  const std::string untagged = container(wav_audio(), kRiffSizes);
  // What a growth cut short leaves behind the old end: the JUNK chunk holding the new tag, whole
  // or cut.
  const std::string junk =
      stored_chunk("JUNK", stored_chunk("ID3 ", std::string(3000, 'j'), kRiffSizes), kRiffSizes);
  const std::string aiff = slurp(fixture("tagged.aiff"));
  const std::string aiff_audio = aiff_chunk("COMM") + aiff_chunk("SSND");
  auto wav_case = [&](const char* name, std::string bytes) {
    return SaveCase{name, "a.wav", FileType::kWav, std::move(bytes), outgrowing_title()};
  };
  auto aiff_case = [&](const char* name, std::string bytes) {
    return SaveCase{name, "a.aiff", FileType::kAiff, std::move(bytes), outgrowing_title()};
  };
  return {
      wav_case("WAV whose RIFF size stops before its ID3 chunk",
               stating(wav, wav_size - static_cast<uint32_t>(wav_tag().size()), kRiffSizes)),
      wav_case("WAV whose RIFF size runs past its end", stating(wav, wav_size + 4096, kRiffSizes)),
      wav_case("WAV whose RIFF size is 0xFFFFFFFF, without ds64",
               stating(wav, UINT32_MAX, kRiffSizes)),
      wav_case("WAV without an ID3 chunk whose RIFF size runs past its end",
               stating(untagged, static_cast<uint32_t>(untagged.size() + 100), kRiffSizes)),
      wav_case("WAV with zeros behind its RIFF end", wav + std::string(100, '\0')),
      wav_case("WAV without an ID3 chunk, zeros behind its RIFF end",
               untagged + std::string(100, '\0')),
      wav_case("WAV with a whole JUNK chunk a killed growth left behind its end", wav + junk),
      wav_case("WAV with a cut JUNK chunk a killed growth left behind its end",
               wav + junk.substr(0, 700)),
      wav_case("WAV without an ID3 chunk, a whole JUNK chunk a killed growth left behind its end",
               untagged + junk),
      wav_case("WAV with its LIST chunk behind its ID3 chunk",
               container(wav_chunk("fmt ") + wav_chunk("data") + wav_tag() + wav_chunk("LIST"),
                         kRiffSizes)),
      wav_case("WAV without an ID3 chunk, its LIST chunk last",
               container(wav_chunk("fmt ") + wav_chunk("data") + wav_chunk("LIST"), kRiffSizes)),
      wav_case(
          "WAV with two ID3 chunks at its end",
          container(wav_audio() + wav_tag() +
                        stored_chunk("ID3 ", testing::chunk_body("tagged.wav", "id3 ", kRiffSizes),
                                     kRiffSizes),
                    kRiffSizes)),
      wav_case("WAV whose last ID3 chunk is odd and lacks its pad byte",
               stating(wav.substr(0, wav.size() - 1), wav_size - 1, kRiffSizes)),
      wav_case("WAV without an ID3 chunk whose odd last chunk has a pad byte that is not zero",
               container(wav_chunk("fmt ") + wav_chunk("LIST") +
                             stored_chunk("data", odd_samples, kRiffSizes, "x"),
                         kRiffSizes)),
      wav_case("WAV whose odd data chunk lacks its pad byte before its ID3 chunk",
               container(wav_chunk("fmt ") + wav_chunk("LIST") +
                             stored_chunk("data", odd_samples, kRiffSizes, "") + wav_tag(),
                         kRiffSizes)),
      wav_case("WAV without an ID3 chunk whose odd data chunk ends the file with its pad byte",
               container(wav_chunk("fmt ") + wav_chunk("LIST") + odd_data, kRiffSizes)),
      aiff_case(
          "AIFF with a chunk behind its ID3 chunk",
          container(aiff_audio + aiff_chunk("ID3 ") + stored_chunk("ANNO", "a note", kAiffSizes),
                    kAiffSizes)),
      aiff_case(
          "AIFF without an ID3 chunk whose odd last chunk lacks its pad byte",
          container(aiff_audio + stored_chunk("ANNO", "a note!", kAiffSizes, ""), kAiffSizes)),
      aiff_case("AIFF whose FORM size stops before its ID3 chunk",
                stating(aiff, static_cast<uint32_t>(4 + aiff_audio.size()), kAiffSizes)),
  };
}

TEST(GrowthShapes, EveryStateOfASaveOfAnOddWavOrAiffReadsAsTheOldFileOrTheNew) {
  test_support::SkippedRows skipped;
  for (const SaveCase& c : riff_cases()) testing::expect_every_state_old_or_new(c, skipped);
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

// --- M4A ---------------------------------------------------------------------------------------

std::string atom_of(std::string_view type, const std::string& body) {
  return be32_bytes(static_cast<uint32_t>(8 + body.size())) + std::string(type) + body;
}

// tagged.m4a: ftyp, an 8-byte free atom, mdat, moov (its index last).
struct M4aParts {
  std::string ftyp, free, mdat, moov;
};
M4aParts m4a_parts() {
  const std::string m4a = slurp(fixture("tagged.m4a"));
  M4aParts parts;
  for (const testing::Atom& a : testing::atoms_of(m4a)) {
    std::string bytes = m4a.substr(a.at, a.size);
    if (a.type == "ftyp") parts.ftyp = bytes;
    if (a.type == "free") parts.free = bytes;
    if (a.type == "mdat") parts.mdat = bytes;
    if (a.type == "moov") parts.moov = bytes;
  }
  return parts;
}

// An atom's bytes with a 64-bit size in its head.
std::string wide(const std::string& atom) {
  std::string out = be32_bytes(1) + atom.substr(4, 4) + be32_bytes(0) +
                    be32_bytes(static_cast<uint32_t>(atom.size() + 8)) + atom.substr(8);
  return out;
}

std::vector<SaveCase> mp4_cases() {
  const M4aParts p = m4a_parts();
  // The moov's udta atom, and its meta atom, as a writer may leave them at the top level too.
  const testing::Atom udta = testing::atom(p.moov, "udta", 8);
  const std::string udta_bytes = p.moov.substr(udta.at, udta.size);
  const testing::Atom meta = testing::atom(udta_bytes, "meta", 8);
  const std::string meta_bytes = udta_bytes.substr(meta.at, meta.size);
  const std::string head = p.ftyp + p.free + p.mdat;
  // The media data behind a 64-bit head in place of the 8-byte free atom and its own head: its
  // samples stay where the index says they are.
  const std::string wide_mdat = p.ftyp + wide(p.mdat);
  const std::string index_first = testing::index_first(slurp(fixture("tagged.m4a")));
  const testing::Atom first_mdat = testing::atom(index_first, "mdat");
  std::string mdat_to_the_end = index_first;
  mdat_to_the_end.replace(first_mdat.at, 4, be32_bytes(0));
  // The index of media data moved on by that udta atom.
  std::string moved_moov = p.moov;
  testing::grown_detail::shift_chunk_offsets(moved_moov, 8, moved_moov.size(),
                                             static_cast<int64_t>(udta_bytes.size()));
  auto m4a_case = [&](const char* name, std::string bytes) {
    return SaveCase{name, "a.m4a", FileType::kMp4, std::move(bytes), outgrowing_title()};
  };
  return {
      m4a_case("M4A with free atoms before and behind its moov",
               head + atom_of("free", std::string(64, '\0')) + p.moov +
                   atom_of("free", std::string(64, '\0'))),
      m4a_case("M4A with room for the grown moov before it",
               head + atom_of("free", std::string(8000, '\0')) + p.moov),
      m4a_case("M4A with room for the grown moov in two free atoms behind it",
               head + p.moov + atom_of("free", std::string(2600, '\0')) +
                   atom_of("free", std::string(2600, '\0'))),
      m4a_case("M4A with a udta atom behind its moov", head + p.moov + udta_bytes),
      m4a_case("M4A with a meta atom behind its moov", head + p.moov + meta_bytes),
      m4a_case("M4A with a udta atom before its media data",
               p.ftyp + udta_bytes + p.free + p.mdat + moved_moov),
      m4a_case("M4A ending in a free atom of size 0",
               head + p.moov + be32_bytes(0) + "free" + std::string(100, '\0')),
      m4a_case("M4A whose moov has a 64-bit size", head + wide(p.moov)),
      m4a_case("M4A whose mdat has a 64-bit size", wide_mdat + p.moov),
      m4a_case("M4A with a free atom of 64-bit size behind its moov",
               head + p.moov + wide(atom_of("free", std::string(5000, '\0')))),
      m4a_case("M4A with two moov atoms", head + p.moov + p.moov),
      m4a_case("M4A with its moov first and an mdat of size 0", mdat_to_the_end),
  };
}

TEST(GrowthShapes, EveryStateOfASaveOfAnOddM4aReadsAsTheOldFileOrTheNew) {
  test_support::SkippedRows skipped;
  for (const SaveCase& c : mp4_cases()) testing::expect_every_state_old_or_new(c, skipped);
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

// --- Ogg Vorbis and Opus -----------------------------------------------------------------------

// Header packets laid out on pages of at most `most_segments` lacing values each, numbered from
// `number`, a packet running on from one page to the next as it needs; a page on which no packet
// ends has no granule position.
std::vector<std::string> header_pages(uint32_t serial, uint32_t number,
                                      const std::vector<std::string>& packets,
                                      size_t most_segments) {
  std::string lacing, data;
  for (const std::string& packet : packets) {
    lacing += std::string(packet.size() / 255, '\xff');
    lacing += static_cast<char>(packet.size() % 255);
    data += packet;
  }
  std::vector<std::string> out;
  size_t data_at = 0;
  bool continued = false;
  for (size_t seg = 0; seg < lacing.size(); seg += most_segments) {
    const std::string part = lacing.substr(seg, most_segments);
    size_t length = 0;
    bool ends_a_packet = false;
    for (char v : part) {
      length += static_cast<unsigned char>(v);
      ends_a_packet |= static_cast<unsigned char>(v) < 255;
    }
    std::string page = "OggS";
    page += '\0';
    page += static_cast<char>(continued ? 0x01 : 0x00);
    page += ends_a_packet ? std::string(8, '\0') : std::string(8, '\xff');
    page += le32_bytes(serial) + le32_bytes(number + static_cast<uint32_t>(out.size())) +
            std::string(4, '\0');
    page += static_cast<char>(part.size());
    page += part + data.substr(data_at, length);
    data_at += length;
    continued = static_cast<unsigned char>(part.back()) == 255;
    testing::seal_ogg_page(page);
    out.push_back(std::move(page));
  }
  return out;
}

// A Vorbis comment packet: the vendor, `comments`, the framing bit, then `room` zero bytes.
std::string vorbis_comment(const std::vector<std::string>& comments, size_t room) {
  const std::string vendor = "Xiph.Org libVorbis I 20200704 (Reducing Environment)";
  std::string out = "\x03vorbis" + le32_bytes(static_cast<uint32_t>(vendor.size())) + vendor +
                    le32_bytes(static_cast<uint32_t>(comments.size()));
  for (const std::string& c : comments) out += le32_bytes(static_cast<uint32_t>(c.size())) + c;
  return out + '\x01' + std::string(room, '\0');
}

// tagged.ogg with its comment packet `comment` (its setup header behind it), both laid out on
// pages of at most `most_segments` lacing values, the audio pages numbered on from there.
std::string vorbis_with_comment(const std::string& comment, size_t most_segments) {
  const std::string original = slurp(fixture("tagged.ogg"));
  const std::vector<std::string> pages = testing::ogg_pages_of(original);
  const uint32_t serial = testing::ogg_serial(pages[0]);
  std::vector<std::string> out{pages[0]};
  for (std::string& page :
       header_pages(serial, 1, {comment, testing::ogg_packet_of(original, 2)}, most_segments)) {
    out.push_back(std::move(page));
  }
  for (size_t i = 2; i < pages.size(); ++i) {
    out.push_back(testing::with_ogg_number(pages[i], static_cast<uint32_t>(out.size())));
  }
  return testing::joined(out);
}

// tagged.opus with `behind` right behind its comments.
std::string opus_with_behind_comments(const std::string& behind) {
  const std::string original = slurp(fixture("tagged.opus"));
  std::vector<std::string> pages = testing::ogg_pages_of(original);
  const std::string packet = testing::ogg_packet_of(original, 1);
  const std::string comments =
      packet.substr(0, packet.size() - testing::behind_the_comments(packet, 8).size());
  pages[1] = testing::ogg_packet_pages(testing::ogg_serial(pages[1]), 1, 0, comments + behind)[0];
  return testing::joined(pages);
}

std::vector<SaveCase> ogg_cases() {
  const std::vector<std::string> comments{"TITLE=Old", "ARTIST=An artist", "ALBUM=An album",
                                          "COMMENT=" + std::string(6000, 'c')};
  const TagEdit another_length = testing::title_edit("A title of another length");
  return {
      {"Vorbis whose comment spans pages, room in it", "a.ogg", FileType::kOggVorbis,
       vorbis_with_comment(vorbis_comment(comments, 600), 8), another_length},
      {"Vorbis whose comment spans pages, no room in it", "a.ogg", FileType::kOggVorbis,
       vorbis_with_comment(vorbis_comment(comments, 0), 8), another_length},
      {"Vorbis whose setup header shares the comment's last page", "a.ogg", FileType::kOggVorbis,
       slurp(fixture("tagged.ogg")), another_length},
      {"Vorbis whose comment carries more room than a save keeps", "a.ogg", FileType::kOggVorbis,
       vorbis_with_comment(vorbis_comment(comments, 20000), 255), another_length},
      {"Vorbis chained to a second stream", "a.ogg", FileType::kOggVorbis,
       testing::chained_vorbis(), another_length},
      {"Opus with data to be kept behind its comments", "a.opus", FileType::kOpus,
       opus_with_behind_comments("\x01kept data" + std::string(300, 'k')), another_length},
      {"Opus with room behind its comments", "a.opus", FileType::kOpus,
       opus_with_behind_comments(std::string(300, '\0')), another_length},
      {"Opus as FFmpeg muxes it, a cover", "a.opus", FileType::kOpus,
       testing::remuxed("tagged.opus", "ogg", 64 * 1024), testing::png_cover_edit(20000)},
  };
}

TEST(GrowthShapes, EveryStateOfASaveOfAnOddOggReadsAsTheOldFileOrTheNew) {
  test_support::SkippedRows skipped;
  for (const SaveCase& c : ogg_cases()) testing::expect_every_state_old_or_new(c, skipped);
  if (!skipped.empty()) GTEST_SKIP() << skipped.text();
}

}  // namespace
}  // namespace vedided::tags
