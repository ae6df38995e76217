/*
 * Compares the first 28 bytes of the original and of the edited file, and writes to the stream
 * only when both carry the RF64, WAVE and ds64 marks. Run it after the edits that change the
 * length, since the size it stores comes from the edited length.
 */
#include "tags/internal/rf64_header.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace vedided::tags::internal {
namespace {

// "RF64", the 32-bit size, "WAVE", then the ds64 chunk's head and its 64-bit RIFF size.
constexpr size_t kHeadSize = 28;
constexpr size_t kRiffSizeAt = 4;
constexpr size_t kDs64RiffSizeAt = 20;

bool rf64_head(const char* h) {
  return std::memcmp(h, "RF64", 4) == 0 && std::memcmp(h + 8, "WAVE", 4) == 0 &&
         std::memcmp(h + 12, "ds64", 4) == 0;
}

}  // namespace

Status keep_rf64_header(FileType type, EditStream& stream) {
  if (type != FileType::kWav || stream.original_size() < kHeadSize) return ok_status();
  char was[kHeadSize];
  if (const int err = stream.read_original(was, sizeof was, 0)) return errno_error(err);
  if (!rf64_head(was)) return ok_status();
  char now[kHeadSize];
  if (stream.edited_size() < kHeadSize) return make_error(std::string(kRf64HeaderLost));
  if (const int err = stream.read_edited(now, sizeof now, 0)) return errno_error(err);
  if (!rf64_head(now)) return make_error(std::string(kRf64HeaderLost));
  // Cannot wrap below zero, as at least 28 bytes are there.
  const uint64_t riff_size = stream.edited_size() - 8;
  char size64[8];
  // Lowest byte first: 5,000,000,000 bytes give 4,999,999,992, stored as f8 f1 05 2a 01 00 00 00.
  for (int i = 0; i < 8; ++i) size64[i] = static_cast<char>((riff_size >> (8 * i)) & 0xff);
  stream.seek(kRiffSizeAt);
  stream.writeBlock(TagLib::ByteVector("\xff\xff\xff\xff", 4));
  stream.seek(kDs64RiffSizeAt);
  // The explicit length keeps the zero bytes, where a C string would end.
  stream.writeBlock(TagLib::ByteVector(size64, 8));
  return ok_status();
}

}  // namespace vedided::tags::internal
