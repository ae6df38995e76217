// Internal to the tags module: the old and the new file of a save (the file an EditStream reads
// and the one its pieces describe) as the checks before the save read them, each head opened at
// most once by the first demuxer of the file's type (packet_reader.h), so that the item check and
// the audio check share the opens. The item check reads only what an open found (metadata,
// streams, pictures); the audio check, which reads packets on from there, comes after it.
// An MPEG or ADTS file's head is opened on its head view (head_view below), which is what the
// item check reads of it; the audio check reads on from such a head only where the view holds
// everything the demuxer decided its head by (audio_packets.cpp), and opens the whole file
// otherwise. One thread; the stream must outlive the heads.
#pragma once

#include <cstdint>
#include <optional>

#include "tags/file_type.h"
#include "tags/internal/audio/packet_reader.h"
#include "tags/internal/write/edit_stream.h"

namespace vedided::tags::internal {

// An MPEG or ADTS file as far as the start of its audio, ending in zeros: the decoder library
// reads its head tag there, and no ID3v1 or APE tag at its end (it reads the ID3v1 tag in place of
// a head tag that holds nothing, which would hide what the head tag lost or gained). The view
// holds the file's bytes up to 128 KiB past the end its head tag states (enough for the demuxer
// to find its first frames), then 128 zeros in place of the file's end.
struct HeadView {
  int read_error = 0;              // errno of a failed read of the head tag's header
  std::optional<ByteImage> image;  // nothing for a head tag of version 2.2 or 2.3 that is
                                   // unsynchronised as a whole: the decoder library reads its
                                   // frames by their sizes before the unsynchronisation is
                                   // undone, and so reads them short
  uint64_t file_bytes = 0;         // how many of the file's bytes (from its start) it holds
};
// The view of `image`, which must outlive it.
HeadView head_view(const ByteImage& image);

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
  // call, the same reader after).
  struct Opened {
    PacketReader* reader;    // null when there is no head view to open (`read_error` says why)
    int result;              // the open's: 0, or the decoder library's error (PacketReader::open)
    const ByteImage* image;  // what the reader reads: the file, or its head view
    std::optional<uint64_t> viewed_bytes;  // of a head view, the file's bytes it holds
    int read_error;                        // of a head view, the failed read of its header
  };
  Opened old_head() { return head(old_, before_); }
  Opened new_head() { return head(new_, after_); }

 private:
  struct Head {
    bool opened = false;
    HeadView view;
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
