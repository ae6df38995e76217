// libFuzzer target over the Ogg page walk. Every input is read as an Ogg file: the first
// stream's serial number, the starts of its first packets (never longer than asked), the
// refusal of interleaved streams and the readers' bounds must read the input without failing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tags/file_type.h"
#include "tags/internal/guard/reader_bounds.h"
#include "tags/internal/walks/ogg_pages.h"
#include "tags/tag_writer.h"
#include "tags/tagged_file.h"
#include "walk_input.h"

using namespace vedided::tags::internal;
using fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteImage image = fuzz::image_of(data, size);
  if (vedided::Result<std::optional<uint32_t>> serial = ogg_first_serial(image); !serial) {
    fail("the first page did not read", serial.error());
  }
  for (const unsigned index : {0u, 1u, 2u}) {
    for (const size_t most : {size_t{8}, size_t{1} << 16}) {
      vedided::Result<std::string> packet = ogg_packet_start(image, index, most);
      if (!packet) fail("a packet did not read", packet.error());
      if (packet->size() > most) fail("a packet's start is longer than asked");
    }
  }
  const vedided::Status streams =
      refuse_interleaved_streams(vedided::tags::FileType::kOggVorbis, image);
  if (!streams && streams.error() != vedided::tags::kOggStreamsInterleaved) {
    fail("the stream refusal failed", streams.error());
  }
  for (const vedided::tags::FileType type :
       {vedided::tags::FileType::kOggVorbis, vedided::tags::FileType::kOpus,
        vedided::tags::FileType::kOggFlac, vedided::tags::FileType::kSpeex}) {
    const vedided::Status within = refuse_beyond_reader_bounds(type, image);
    if (!within && !vedided::tags::beyond_reader_bounds(within.error())) {
      fail("the readers' bounds failed", within.error());
    }
  }
  return 0;
}
