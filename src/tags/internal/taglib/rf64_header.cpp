#include "tags/internal/taglib/rf64_header.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace vedided::tags::internal {
namespace {

// "RF64", the 32-bit size, "WAVE", then the ds64 chunk's head and its 64-bit RIFF size.
constexpr size_t kHeadSize = 28;
constexpr size_t kRiffSizeAt = 4;
constexpr size_t kDs64RiffSizeAt = 20;

constexpr size_t kDs64DataSizeAt = 28;
constexpr uint32_t kUnknownSize = UINT32_MAX;

bool rf64_head(const char* h) {
  return std::memcmp(h, "RF64", 4) == 0 && std::memcmp(h + 8, "WAVE", 4) == 0 &&
         std::memcmp(h + 12, "ds64", 4) == 0;
}

uint64_t le(const char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(p[i]);
  return v;
}

// Where the data chunk's 32-bit size lies in an RF64 file (`read` reads it), and the size the
// ds64 chunk states for it; nothing for another file, or one whose data chunk states a size.
struct DataSize {
  uint64_t at = 0;
  uint64_t size = 0;
};
template <class Read>
Result<std::optional<DataSize>> data_size(uint64_t file_size, Read read) {
  using Found = std::optional<DataSize>;
  char head[kDs64DataSizeAt + 8];
  if (file_size < sizeof head) return Found();
  if (const int err = read(head, sizeof head, 0)) return errno_error(err);
  if (!rf64_head(head)) return Found();
  const uint64_t ds64_data = le(head + kDs64DataSizeAt, 8);
  for (uint64_t at = 12; at + 8 <= file_size;) {
    char chunk[8];
    if (const int err = read(chunk, sizeof chunk, at)) return errno_error(err);
    uint64_t size = le(chunk + 4, 4);
    if (std::memcmp(chunk, "data", 4) == 0) {
      if (size != kUnknownSize) return Found();
      return Found(DataSize{at + 4, ds64_data});
    }
    at += 8 + size + (size & 1);
  }
  return Found();
}

std::string le32(uint64_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  return out;
}

}  // namespace

Result<std::optional<ShownBytes>> rf64_data_size_shown(const ByteImage& image, FileType type) {
  if (type != FileType::kWav) return std::optional<ShownBytes>();
  Result<std::optional<DataSize>> found = data_size(image.size, image.read);
  if (!found) return std::move(found).take_error();
  if (!*found || (*found)->size >= kUnknownSize) return std::optional<ShownBytes>();
  return std::optional<ShownBytes>(ShownBytes{(*found)->at, le32((*found)->size)});
}

Status show_rf64_data_size(FileType type, EditStream& stream) {
  const ByteImage image{stream.original_size(), [&](char* out, size_t length, uint64_t offset) {
                          return stream.read_original(out, length, offset);
                        }};
  Result<std::optional<ShownBytes>> shown = rf64_data_size_shown(image, type);
  if (!shown) return std::move(shown).take_error();
  if (*shown) {
    stream.seek(static_cast<long>((*shown)->offset));
    stream.writeBlock(TagLib::ByteVector((*shown)->bytes.data(), 4));
    stream.seek(0);
  }
  return ok_status();
}

Status keep_rf64_header(FileType type, EditStream& stream) {
  if (type != FileType::kWav || stream.original_size() < kHeadSize) return ok_status();
  char was[kHeadSize];
  if (const int err = stream.read_original(was, sizeof was, 0)) return errno_error(err);
  if (!rf64_head(was)) return ok_status();
  char now[kHeadSize];
  if (stream.edited_size() < kHeadSize) return make_error(std::string(kRf64HeaderLost));
  if (const int err = stream.read_edited(now, sizeof now, 0)) return errno_error(err);
  if (!rf64_head(now)) return make_error(std::string(kRf64HeaderLost));
  const uint64_t riff_size = stream.edited_size() - 8;
  char size64[8];
  for (int i = 0; i < 8; ++i) size64[i] = static_cast<char>((riff_size >> (8 * i)) & 0xff);
  stream.seek(kRiffSizeAt);
  stream.writeBlock(TagLib::ByteVector("\xff\xff\xff\xff", 4));
  stream.seek(kDs64RiffSizeAt);
  stream.writeBlock(TagLib::ByteVector(size64, 8));
  // The data chunk's size as the file stated it, where the tag library was shown the true one.
  Result<std::optional<DataSize>> stated =
      data_size(stream.original_size(), [&](char* out, size_t length, uint64_t offset) {
        return stream.read_original(out, length, offset);
      });
  if (!stated) return std::move(stated).take_error();
  if (*stated && (*stated)->size < kUnknownSize) {
    // In the new file the data chunk states the true size: found by it, and stated unknown again.
    for (uint64_t at = 12; at + 8 <= stream.edited_size();) {
      char chunk[8];
      if (const int err = stream.read_edited(chunk, sizeof chunk, at)) return errno_error(err);
      const uint64_t size = le(chunk + 4, 4);
      if (std::memcmp(chunk, "data", 4) == 0) {
        stream.seek(static_cast<long>(at + 4));
        stream.writeBlock(TagLib::ByteVector("\xff\xff\xff\xff", 4));
        break;
      }
      at += 8 + size + (size & 1);
    }
  }
  return ok_status();
}

}  // namespace vedided::tags::internal
