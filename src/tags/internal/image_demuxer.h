// Internal to the tags module: the bytes of one file, read on demand, and the decoder library's
// (FFmpeg's) demuxer opened over them through reads of our own. Only the demuxers of the file
// types the tag writer writes are ever tried, and none may open further files or URLs. Used by
// the audio check (its packets) and the item check (the container's metadata and pictures).
// Blocking; one thread at a time per demuxer.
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

// The names of the demuxers of the file type the tag library writes a file as, in the order to
// try them (Musepack has one per stream version); nullptr after the last.
std::array<const char*, 2> type_demuxers(FileType type);

// The bytes of one file, read on demand.
struct ByteImage {
  uint64_t size = 0;
  // Exactly `length` bytes from `offset` (never past `size`): 0, or errno.
  std::function<int(char* out, size_t length, uint64_t offset)> read;
};

// One file demuxed through reads of its ByteImage, which must outlive the demuxer.
class ImageDemuxer {
 public:
  explicit ImageDemuxer(const ByteImage& image) : image_(image) {}
  ImageDemuxer(const ImageDemuxer&) = delete;
  ImageDemuxer& operator=(const ImageDemuxer&) = delete;
  ~ImageDemuxer();

  // Opens the image with `format`, or with the demuxer its content names when null: 0, or the
  // decoder library's error. Streams other than audio are discarded for next().
  int open(const AVInputFormat* format);

  // The opened container: its metadata and streams (attached pictures included).
  const AVFormatContext* context() const { return format_; }
  int audio_streams() const { return audio_streams_; }
  const AVInputFormat* demuxer() const;
  // Whether the demuxer reads a raw stream (one stream whose bytes are the audio, frame after
  // frame): its packets are reads of the stream whose boundaries follow its buffer, not the
  // frames', so the stream's bytes are what is compared.
  bool raw_stream() const;
  // The payload of the current packet.
  std::string_view payload() const;
  // The first failure of a read of the image, 0 while none.
  int read_error() const { return read_error_; }

  // The next packet of an audio stream: true, or false at the end of the demuxed stream (a
  // demuxing error ends it too, as it ends it for a player).
  bool next();
  // Whether the current packets of both are of the same audio stream (counted among the audio
  // streams) and hold the same bytes.
  bool same_packet_as(const ImageDemuxer& other) const;

 private:
  static int read(void* opaque, uint8_t* out, int size);
  static int64_t seek(void* opaque, int64_t offset, int whence);

  const ByteImage& image_;
  uint64_t position_ = 0;
  int read_error_ = 0;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::vector<int> audio_ordinal_;  // by stream index; -1 for a stream that is not audio
  int audio_streams_ = 0;
};

}  // namespace vedided::tags::internal
