#include "tags/internal/taglib/ogg_stream.h"

#include <taglib/tbytevector.h>

#include <array>
#include <cstddef>
#include <string>

namespace vedided::tags::internal {
namespace {

// An Ogg page head: "OggS", version, flags, granule position, serial number, page number, CRC,
// then the number of lacing values, which follow it.
constexpr size_t kOggPageHead = 27;
constexpr size_t kOggLacingCount = 26;

struct OggCodecMagic {
  std::string_view magic;  // how the codec's identification packet starts
  FileType type;
};

constexpr std::array<OggCodecMagic, 5> kOggCodecs{{
    {std::string_view("\x01vorbis", 7), FileType::kOggVorbis},
    {"OpusHead", FileType::kOpus},
    {std::string_view("\x7f"
                      "FLAC",
                      5),
     FileType::kOggFlac},
    {"fLaC", FileType::kOggFlac},  // the first Ogg FLAC mapping: the native stream's marker alone
    {"Speex   ", FileType::kSpeex},
}};

// The first bytes (up to 8) of the page's first packet, which `lacing` sizes.
std::string first_packet_start(TagLib::IOStream& stream, const TagLib::ByteVector& lacing) {
  size_t length = 0;
  for (const char value : lacing) {
    length += static_cast<unsigned char>(value);
    if (static_cast<unsigned char>(value) < 255 || length >= 8) break;
  }
  const TagLib::ByteVector start = stream.readBlock(length < 8 ? length : 8);
  return std::string(start.data(), start.size());
}

}  // namespace

bool is_ogg_type(FileType type) {
  return type == FileType::kOggVorbis || type == FileType::kOpus || type == FileType::kSpeex ||
         type == FileType::kOggFlac;
}

Result<FileType> ogg_stream_type(TagLib::IOStream& stream) {
  stream.seek(0);
  const TagLib::ByteVector head = stream.readBlock(kOggPageHead);
  if (head.size() != kOggPageHead || !head.startsWith("OggS")) {
    stream.seek(0);
    return make_error(std::string(kNotOgg));
  }
  const auto lacing_count = static_cast<unsigned char>(head[kOggLacingCount]);
  const TagLib::ByteVector lacing = stream.readBlock(lacing_count);
  const std::string packet =
      lacing.size() == lacing_count ? first_packet_start(stream, lacing) : std::string();
  stream.seek(0);
  for (const OggCodecMagic& codec : kOggCodecs) {
    if (std::string_view(packet).starts_with(codec.magic)) return codec.type;
  }
  return make_error(std::string(kUnknownOggStream));
}

}  // namespace vedided::tags::internal
