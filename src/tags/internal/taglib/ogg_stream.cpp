#include "tags/internal/taglib/ogg_stream.h"

#include <array>
#include <string>
#include <utility>

#include "tags/internal/taglib/stream_image.h"
#include "tags/internal/walks/ogg_pages.h"

namespace vedided::tags::internal {
namespace {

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

}  // namespace

bool is_ogg_type(FileType type) {
  return type == FileType::kOggVorbis || type == FileType::kOpus || type == FileType::kSpeex ||
         type == FileType::kOggFlac;
}

Result<FileType> ogg_stream_type(TagLib::IOStream& stream) {
  const ByteImage image = stream_image(stream);
  Result<std::string> capture = image_bytes::read_part(image, 0, 4);
  Result<std::string> packet =
      capture && *capture == "OggS" ? ogg_packet_start(image, 0, 8) : Result<std::string>("");
  stream.seek(0);
  if (!capture) return std::move(capture).take_error();
  if (*capture != "OggS") return make_error(std::string(kNotOgg));
  if (!packet) return std::move(packet).take_error();
  for (const OggCodecMagic& codec : kOggCodecs) {
    if (std::string_view(*packet).starts_with(codec.magic)) return codec.type;
  }
  return make_error(std::string(kUnknownOggStream));
}

}  // namespace vedided::tags::internal
