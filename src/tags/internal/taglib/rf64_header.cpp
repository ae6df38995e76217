#include "tags/internal/taglib/rf64_header.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "tags/internal/walks/riff_chunks.h"

namespace vedided::tags::internal {
namespace {

// "RF64", the 32-bit size, "WAVE", then the ds64 chunk's head and its 64-bit RIFF size.
constexpr size_t kHeadSize = 28;
constexpr size_t kRiffSizeAt = 4;
constexpr size_t kDs64RiffSizeAt = 20;
constexpr uint32_t kUnknownSize = UINT32_MAX;

bool rf64_head(std::string_view h) {
  return h.size() >= kHeadSize && h.substr(0, 4) == "RF64" && h.substr(8, 4) == "WAVE" &&
         h.substr(12, 4) == "ds64";
}

// Where the data chunk's 32-bit size lies in an RF64 file, and the size the ds64 chunk states for
// it; nothing for another file, or one whose data chunk states a size.
struct DataSize {
  uint64_t at = 0;
  uint64_t size = 0;
};
Result<std::optional<DataSize>> data_size(const ByteImage& image) {
  using Found = std::optional<DataSize>;
  Result<RiffWalk> walk = RiffWalk::of(image, /*big_endian=*/false);
  if (!walk) return std::move(walk).take_error();
  if (!walk->head().rf64() || walk->head().form != "WAVE") return Found();
  RiffChunk chunk;
  for (;;) {
    Result<bool> more = walk->next(chunk);
    if (!more) return std::move(more).take_error();
    if (!*more) return Found();
    if (chunk.id != "data") continue;
    if (chunk.size32 != kUnknownSize) return Found();
    return Found(DataSize{chunk.head + 4, chunk.size});
  }
}

ByteImage original_image(const EditStream& stream) {
  return ByteImage{stream.original_size(), [&stream](char* out, size_t length, uint64_t offset) {
                     return stream.read_original(out, length, offset);
                   }};
}

}  // namespace

Result<std::optional<ShownBytes>> rf64_data_size_shown(const ByteImage& image, FileType type) {
  if (type != FileType::kWav) return std::optional<ShownBytes>();
  Result<std::optional<DataSize>> found = data_size(image);
  if (!found) return std::move(found).take_error();
  if (!*found || (*found)->size >= kUnknownSize) return std::optional<ShownBytes>();
  return std::optional<ShownBytes>(
      ShownBytes{(*found)->at, image_bytes::le_bytes((*found)->size, 4)});
}

Status show_rf64_data_size(FileType type, EditStream& stream) {
  Result<std::optional<ShownBytes>> shown = rf64_data_size_shown(original_image(stream), type);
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
  std::string was(kHeadSize, '\0');
  if (const int err = stream.read_original(was.data(), was.size(), 0)) return errno_error(err);
  if (!rf64_head(was)) return ok_status();
  std::string now(kHeadSize, '\0');
  if (stream.edited_size() < kHeadSize) return make_error(std::string(kRf64HeaderLost));
  if (const int err = stream.read_edited(now.data(), now.size(), 0)) return errno_error(err);
  if (!rf64_head(now)) return make_error(std::string(kRf64HeaderLost));
  const std::string size64 = image_bytes::le_bytes(stream.edited_size() - 8, 8);
  stream.seek(kRiffSizeAt);
  stream.writeBlock(TagLib::ByteVector("\xff\xff\xff\xff", 4));
  stream.seek(kDs64RiffSizeAt);
  stream.writeBlock(TagLib::ByteVector(size64.data(), 8));
  // The data chunk's size as the file stated it, where the tag library was shown the true one.
  Result<std::optional<DataSize>> stated = data_size(original_image(stream));
  if (!stated) return std::move(stated).take_error();
  if (*stated && (*stated)->size < kUnknownSize) {
    // In the new file the data chunk states the true size: found by it, and stated unknown again.
    const ByteImage edited{stream.edited_size(),
                           [&stream](char* out, size_t length, uint64_t offset) {
                             return stream.read_edited(out, length, offset);
                           }};
    Result<RiffWalk> walk = RiffWalk::of(edited, /*big_endian=*/false);
    if (!walk) return std::move(walk).take_error();
    RiffChunk chunk;
    for (;;) {
      Result<bool> more = walk->next(chunk);
      if (!more) return std::move(more).take_error();
      if (!*more) break;
      if (chunk.id != "data") continue;
      stream.seek(static_cast<long>(chunk.head + 4));
      stream.writeBlock(TagLib::ByteVector("\xff\xff\xff\xff", 4));
      break;
    }
  }
  return ok_status();
}

}  // namespace vedided::tags::internal
