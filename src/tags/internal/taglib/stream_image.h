// Internal to the tags module (TagLib types): the bytes a tag library stream (or a file it has
// open) reads, as a ByteImage, so that the walks and checks read exactly what the tag library will
// read (the bytes shown to it in place of the file's own included). One thread at a time per
// stream.
#pragma once

#include <taglib/tfile.h>
#include <taglib/tiostream.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

#include "tags/internal/walks/image_bytes.h"

namespace vedided::tags::internal {

// The stream or file (which must outlive the image) read through seek and readBlock; a read that
// ends short fails with what `read_error` gives (EIO when it gives 0 or is empty). The reads move
// its position: the caller seeks back before the tag library reads.
template <class Source>
ByteImage source_image(Source& stream, std::function<int()> read_error) {
  return ByteImage{
      static_cast<uint64_t>(stream.length()),
      [&stream, read_error = std::move(read_error)](char* out, size_t length, uint64_t offset) {
        stream.seek(static_cast<long>(offset));
        const TagLib::ByteVector read = stream.readBlock(static_cast<unsigned long>(length));
        if (read.size() != length) {
          const int err = read_error ? read_error() : 0;
          return err != 0 ? err : EIO;
        }
        std::memcpy(out, read.data(), length);
        return 0;
      }};
}

inline ByteImage stream_image(TagLib::IOStream& stream, std::function<int()> read_error = {}) {
  return source_image(stream, std::move(read_error));
}

inline ByteImage file_image(TagLib::File& file) { return source_image(file, {}); }

}  // namespace vedided::tags::internal
