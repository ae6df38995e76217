// Internal to the tags module: one file's bytes demuxed (not decoded) by the decoder library
// (FFmpeg) through reads of our own. Opening reads only the file's head, as far as the demuxer
// needs to find its streams; the audio packets are then read one by one. Only the demuxers of the
// file types the tag writer writes are used, and none may open a further file or URL. One thread
// at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "tags/file_type.h"

struct AVFormatContext;
struct AVInputFormat;
struct AVIOContext;
struct AVPacket;

namespace vedided::tags::internal {

// The demuxers of the file type the tag library writes a file as, in the order to try them
// (Musepack has one per stream version; null after the last), looked up once for the process.
const std::array<const AVInputFormat*, 2>& type_demuxers(FileType type);

// The bytes of one file, read on demand.
struct ByteImage {
  uint64_t size = 0;
  // Exactly `length` bytes from `offset` (never past `size`): 0, or errno.
  std::function<int(char* out, size_t length, uint64_t offset)> read;
};

// How a demuxer's audio packets come from the file's bytes.
enum class PacketSource {
  // One stream whose packets are the file's bytes themselves, read on from where the head ends
  // to the end of the file in pieces cut wherever the read buffer ends (FLAC, MP3).
  kBytes,
  // One stream whose packets are the frames found in the bytes from where the head ends to the end
  // of the file (ADTS): what the packets are follows from those bytes alone.
  kFrames,
  // A container's packets, wherever its tables and chunks put them.
  kContainer,
};

class PacketReader {
 public:
  explicit PacketReader(const ByteImage& image) : image_(image) {}
  PacketReader(const PacketReader&) = delete;
  PacketReader& operator=(const PacketReader&) = delete;
  ~PacketReader();

  // Opens the image with `format`, or with the demuxer its content names when null, reading its
  // head: 0, or the decoder library's error.
  int open(const AVInputFormat* format);

  // The opened container: its metadata and streams (attached pictures included).
  const AVFormatContext* context() const { return format_; }
  int audio_streams() const { return audio_streams_; }
  const AVInputFormat* demuxer() const;
  PacketSource source() const;
  // Where the head ends: the offset the demuxer reads the first packet from (never past the end).
  uint64_t head_end() const { return head_end_; }
  // The first failure of a read of the image, 0 while none.
  int read_error() const { return read_error_; }

  // The next packet of an audio stream: true, or false at the end of the demuxed stream (a
  // demuxing error ends it too, as it ends it for a player).
  bool next();
  // Moves the demuxer's reads to `offset` of the image, so that its next packet is read from
  // there on, as after a packet that ended there (for a demuxer that reads on from where its
  // reads stand: the sound data chunk of WAV and AIFF): false when the move fails.
  bool read_on_from(uint64_t offset);
  // The payload of the current packet.
  std::string_view payload() const;
  // Where the demuxer says the current packet comes from (Ogg: the start of the page its first
  // byte is on, or an earlier page it needed); -1 when it does not say.
  int64_t position() const;
  // Whether the current packets of both are of the same audio stream (counted among the audio
  // streams) and carry the same bytes.
  bool same_packet_as(const PacketReader& other) const;

 private:
  static int read(void* opaque, uint8_t* out, int size);
  static int64_t seek(void* opaque, int64_t offset, int whence);

  const ByteImage& image_;
  uint64_t position_ = 0;
  uint64_t head_end_ = 0;
  int read_error_ = 0;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::vector<int> audio_ordinal_;  // by stream index; -1 for a stream that is not audio
  int audio_streams_ = 0;
};

}  // namespace vedided::tags::internal
