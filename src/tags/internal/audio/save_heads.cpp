#include "tags/internal/audio/save_heads.h"

namespace vedided::tags::internal {

SaveHeads::SaveHeads(const EditStream& stream, FileType type)
    : stream_(stream),
      type_(type),
      before_{stream.original_size(),
              [&stream](char* out, size_t length, uint64_t offset) {
                return stream.read_original(out, length, offset);
              }},
      after_{stream.edited_size(), [&stream](char* out, size_t length, uint64_t offset) {
               return stream.read_edited(out, length, offset);
             }} {}

SaveHeads::Opened SaveHeads::head(Head& head, const ByteImage& image) {
  if (!head.reader) {
    head.reader.emplace(image);
    head.result = head.reader->open(type_demuxers(type_)[0]);
  }
  return Opened{&*head.reader, head.result};
}

}  // namespace vedided::tags::internal
