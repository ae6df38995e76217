// Internal to the tags module: the old and the new file of a save (the file an EditStream reads
// and the one its pieces describe) as the checks before the save read them, each head opened at
// most once by the first demuxer of the file's type (packet_reader.h), so that the item check and
// the audio check share the opens. The item check reads only what an open found (metadata,
// streams, pictures); the audio check, which reads packets on from there, comes after it. One
// thread; the stream must outlive the heads.
#pragma once

#include <optional>

#include "tags/file_type.h"
#include "tags/internal/audio/packet_reader.h"
#include "tags/internal/write/edit_stream.h"

namespace vedided::tags::internal {

class SaveHeads {
 public:
  SaveHeads(const EditStream& stream, FileType type);
  SaveHeads(const SaveHeads&) = delete;
  SaveHeads& operator=(const SaveHeads&) = delete;

  FileType type() const { return type_; }
  // The old file's bytes and the new file's, read through the stream.
  const ByteImage& before() const { return before_; }
  const ByteImage& after() const { return after_; }
  // Keeps the old file's bytes from `source` where the new file has them from `at`, by the pieces.
  bool keeps_original(uint64_t at, uint64_t length, uint64_t source) const {
    return stream_.keeps_original(at, length, source);
  }

  // The head of the old or the new file opened with the type's first demuxer (opened on the first
  // call, the same reader after): the reader and the open's result (0, or the decoder library's
  // error; see PacketReader::open).
  struct Opened {
    PacketReader* reader;
    int result;
  };
  Opened old_head() { return head(old_, before_); }
  Opened new_head() { return head(new_, after_); }

 private:
  struct Head {
    std::optional<PacketReader> reader;
    int result = 0;
  };
  Opened head(Head& head, const ByteImage& image);

  const EditStream& stream_;
  FileType type_;
  ByteImage before_;
  ByteImage after_;
  Head old_;
  Head new_;
};

}  // namespace vedided::tags::internal
