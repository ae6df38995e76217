#include "tags/internal/audio_packets.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "acoustid/av_log/av_log.h"
#include "tags/tag_writer.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace vedided::tags::internal {
namespace {

// The demuxers of every file type the tag writer writes. Playlists, concat scripts and every other
// demuxer that could open further files or URLs are never tried.
constexpr const char* kDemuxers = "aac,aiff,ape,flac,mov,mp3,mpc,mpc8,ogg,tta,wav,wv";
constexpr int kIoBufferSize = 64 * 1024;

// Nested opens (references to other files or URLs inside a container) are refused outright.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

// One file demuxed packet by packet through reads of its ByteImage.
class PacketReader {
 public:
  explicit PacketReader(const ByteImage& image) : image_(image) {}
  PacketReader(const PacketReader&) = delete;
  PacketReader& operator=(const PacketReader&) = delete;
  ~PacketReader() {
    av_packet_free(&packet_);
    avformat_close_input(&format_);
    if (io_ != nullptr) av_freep(&io_->buffer);
    avio_context_free(&io_);
  }

  // Opens the image with `format`, or with the demuxer its content names when null: 0, or the
  // decoder library's error.
  int open(const AVInputFormat* format) {
    av::route_av_log_once();
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (buffer == nullptr) return AVERROR(ENOMEM);
    io_ = avio_alloc_context(buffer, kIoBufferSize, 0, this, read, nullptr, seek);
    if (io_ == nullptr) {
      av_free(buffer);
      return AVERROR(ENOMEM);
    }
    format_ = avformat_alloc_context();
    packet_ = av_packet_alloc();
    if (format_ == nullptr || packet_ == nullptr) return AVERROR(ENOMEM);
    format_->pb = io_;
    // The demuxer's own packets: no parser splits them further (nor fills in what the container
    // does not say), which would cost more than the demuxing itself.
    format_->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
    format_->format_whitelist = av_strdup(kDemuxers);
    format_->io_open = refuse_nested_open;
    // Freed on failure (and set to null); the I/O context stays ours.
    if (const int ret = avformat_open_input(&format_, "", format, nullptr); ret < 0) return ret;
    audio_ordinal_.assign(format_->nb_streams, -1);
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
      AVStream* stream = format_->streams[i];
      if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        audio_ordinal_[i] = audio_streams_++;
      } else {
        stream->discard = AVDISCARD_ALL;
      }
    }
    return 0;
  }

  int audio_streams() const { return audio_streams_; }
  const AVInputFormat* demuxer() const { return format_->iformat; }
  // Whether the demuxer reads a raw stream (one stream whose bytes are the audio, frame after
  // frame): its packets are reads of the stream whose boundaries follow its buffer, not the
  // frames', so the stream's bytes are what is compared.
  bool raw_stream() const {
    const std::string_view name = format_->iformat->name;
    return name == "flac" || name == "mp3" || name == "aac";
  }
  // The payload of the current packet.
  std::string_view payload() const {
    return std::string_view(reinterpret_cast<const char*>(packet_->data),
                            static_cast<size_t>(packet_->size));
  }
  // The first failure of a read of the image, 0 while none.
  int read_error() const { return read_error_; }

  // The next packet of an audio stream: true, or false at the end of the demuxed stream (a
  // demuxing error ends it too, as it ends it for a player).
  bool next() {
    for (;;) {
      av_packet_unref(packet_);
      const int ret = av_read_frame(format_, packet_);
      if (ret == AVERROR(EAGAIN)) continue;
      if (ret < 0) return false;
      const int index = packet_->stream_index;
      if (index < 0 || static_cast<size_t>(index) >= audio_ordinal_.size()) {
        continue;  // a stream that appeared while demuxing: not one of the audio streams
      }
      if (audio_ordinal_[index] >= 0) return true;
    }
  }

  bool same_packet_as(const PacketReader& other) const {
    const AVPacket& a = *packet_;
    const AVPacket& b = *other.packet_;
    return audio_ordinal_[a.stream_index] == other.audio_ordinal_[b.stream_index] &&
           a.size == b.size && (a.size == 0 || std::memcmp(a.data, b.data, a.size) == 0);
  }

 private:
  static int read(void* opaque, uint8_t* out, int size) {
    auto* self = static_cast<PacketReader*>(opaque);
    if (self->position_ >= self->image_.size || size <= 0) return AVERROR_EOF;
    const uint64_t n =
        std::min<uint64_t>(static_cast<uint64_t>(size), self->image_.size - self->position_);
    if (const int err = self->image_.read(reinterpret_cast<char*>(out), n, self->position_)) {
      if (self->read_error_ == 0) self->read_error_ = err;
      return AVERROR(err);
    }
    self->position_ += n;
    return static_cast<int>(n);
  }

  static int64_t seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<PacketReader*>(opaque);
    const auto size = static_cast<int64_t>(self->image_.size);
    if (whence & AVSEEK_SIZE) return size;
    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET:
        break;
      case SEEK_CUR:
        base = static_cast<int64_t>(self->position_);
        break;
      case SEEK_END:
        base = size;
        break;
      default:
        return AVERROR(EINVAL);
    }
    if (offset < -base) return AVERROR(EINVAL);
    self->position_ = static_cast<uint64_t>(base + offset);
    return base + offset;
  }

  const ByteImage& image_;
  uint64_t position_ = 0;
  int read_error_ = 0;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::vector<int> audio_ordinal_;  // by stream index; -1 for a stream that is not audio
  int audio_streams_ = 0;
};

Error would_change() { return Error{std::string(kAudioWouldChange)}; }
Error unreadable(std::string_view reason) {
  std::string text(kAudioUnreadable);
  text.append(": ").append(reason);
  return Error{std::move(text)};
}

// What one demuxer made of the two files.
struct Compared {
  enum Kind { kSame, kDiffer, kNoOldAudio, kReadFailed } kind = kSame;
  bool old_had_packets = false;  // kSame, kDiffer: the old file gave at least one audio packet
  std::string reason;            // kNoOldAudio: why the old file has no audio to read
  int err = 0;                   // kReadFailed
};

Compared read_failed(int err) {
  Compared out;
  out.kind = Compared::kReadFailed;
  out.err = err;
  return out;
}

Compared no_old_audio(std::string reason) {
  Compared out;
  out.kind = Compared::kNoOldAudio;
  out.reason = std::move(reason);
  return out;
}

// Packet by packet: the same audio stream, the same bytes, the same number of packets.
Compared compare_each_packet(PacketReader& was, PacketReader& now) {
  Compared out;
  for (;;) {
    const bool more = was.next();
    if (was.read_error() != 0) return read_failed(was.read_error());
    out.old_had_packets |= more;
    const bool more_now = now.next();
    if (now.read_error() != 0) return read_failed(now.read_error());
    if (!more || !more_now) {
      if (more != more_now) out.kind = Compared::kDiffer;
      return out;
    }
    if (!was.same_packet_as(now)) {
      out.kind = Compared::kDiffer;
      return out;
    }
  }
}

// A raw stream's bytes, read packet after packet from both files, wherever their reads end.
Compared compare_streams(PacketReader& was, PacketReader& now) {
  Compared out;
  bool more = was.next(), more_now = now.next();
  if (was.read_error() != 0) return read_failed(was.read_error());
  if (now.read_error() != 0) return read_failed(now.read_error());
  out.old_had_packets = more;
  size_t used = 0, used_now = 0;  // of the current packets
  while (more && more_now) {
    const std::string_view a = was.payload().substr(used), b = now.payload().substr(used_now);
    const size_t n = std::min(a.size(), b.size());
    if (a.compare(0, n, b.substr(0, n)) != 0) {
      out.kind = Compared::kDiffer;
      return out;
    }
    used += n;
    used_now += n;
    if (used == was.payload().size()) {
      more = was.next();
      used = 0;
      if (was.read_error() != 0) return read_failed(was.read_error());
    }
    if (used_now == now.payload().size()) {
      more_now = now.next();
      used_now = 0;
      if (now.read_error() != 0) return read_failed(now.read_error());
    }
  }
  if (more != more_now) out.kind = Compared::kDiffer;
  return out;
}

// The audio packets of both files, read with `format` (the content's own when null), compared in
// order. kNoOldAudio when the old file cannot be opened or has no audio stream.
Compared compare_packets(const AVInputFormat* format, const ByteImage& before,
                         const ByteImage& after) {
  PacketReader was(before);
  const int opened = was.open(format);
  if (was.read_error() != 0) return read_failed(was.read_error());
  if (opened < 0) return no_old_audio(av::av_error_text(opened));
  if (was.audio_streams() == 0) return no_old_audio("no audio stream");
  PacketReader now(after);
  const int reopened = now.open(format);
  if (now.read_error() != 0) return read_failed(now.read_error());
  if (reopened < 0 || now.demuxer() != was.demuxer()) {
    Compared out;
    out.kind = Compared::kDiffer;
    out.old_had_packets = was.next();
    if (was.read_error() != 0) return read_failed(was.read_error());
    return out;
  }
  return was.raw_stream() ? compare_streams(was, now) : compare_each_packet(was, now);
}

// The check's answer for a comparison whose old file had audio to read.
Status verdict(const Compared& compared) {
  if (compared.kind == Compared::kReadFailed) return errno_error(compared.err);
  if (compared.kind == Compared::kDiffer) return would_change();
  return ok_status();
}

// Whether `image`, read with `format`, has an audio packet; or the failed read's errno.
Result<bool> has_audio_packet(const AVInputFormat* format, const ByteImage& image) {
  PacketReader reader(image);
  const int opened = reader.open(format);
  if (reader.read_error() != 0) return errno_error(reader.read_error());
  const bool packet = opened >= 0 && reader.audio_streams() > 0 && reader.next();
  if (reader.read_error() != 0) return errno_error(reader.read_error());
  return packet;
}

// The demuxers of a file type, in the order tried (Musepack has one per stream version).
struct TypeDemuxers {
  FileType type;
  std::array<const char*, 2> names;
};

constexpr std::array<TypeDemuxers, 14> kTypeDemuxers{{
    {FileType::kAac, {"aac", nullptr}},
    {FileType::kAiff, {"aiff", nullptr}},
    {FileType::kApe, {"ape", nullptr}},
    {FileType::kFlac, {"flac", nullptr}},
    {FileType::kMpeg, {"mp3", nullptr}},
    {FileType::kMp4, {"mov", nullptr}},
    {FileType::kMusepack, {"mpc8", "mpc"}},
    {FileType::kOpus, {"ogg", nullptr}},
    {FileType::kOggVorbis, {"ogg", nullptr}},
    {FileType::kSpeex, {"ogg", nullptr}},
    {FileType::kTrueAudio, {"tta", nullptr}},
    {FileType::kWav, {"wav", nullptr}},
    {FileType::kWavPack, {"wv", nullptr}},
    {FileType::kOggFlac, {"ogg", nullptr}},
}};

constexpr bool demuxers_ordered() {
  for (size_t i = 0; i < kTypeDemuxers.size(); ++i) {
    if (kTypeDemuxers[i].type != static_cast<FileType>(i)) return false;
  }
  return true;
}
static_assert(demuxers_ordered(), "one entry per FileType, in order");

// A RIFF or AIFF file states its own length after its first four bytes; the demuxer reads on to
// the end of the file whatever it says, while other readers stop there. The part of `image` that
// length covers: all of it when it is no such file, or says 0xFFFFFFFF (not known).
Result<ByteImage> declared_part(const ByteImage& image) {
  unsigned char head[8];
  if (image.size < sizeof head) return image;
  if (const int err = image.read(reinterpret_cast<char*>(head), sizeof head, 0)) {
    return errno_error(err);
  }
  uint32_t length = 0;
  if (std::memcmp(head, "RIFF", 4) == 0) {
    length = uint32_t{head[4]} | uint32_t{head[5]} << 8 | uint32_t{head[6]} << 16 |
             uint32_t{head[7]} << 24;
  } else if (std::memcmp(head, "FORM", 4) == 0) {
    length = uint32_t{head[4]} << 24 | uint32_t{head[5]} << 16 | uint32_t{head[6]} << 8 |
             uint32_t{head[7]};
  } else {
    return image;
  }
  if (length == UINT32_MAX) return image;
  return ByteImage{std::min<uint64_t>(image.size, sizeof head + uint64_t{length}), image.read};
}

}  // namespace

Status same_audio_packets(const ByteImage& before, const ByteImage& after, FileType type) {
  // The demuxer of the file's type first, as a player that opens the file by its name; when it
  // finds no audio in the old file (a file named for another type), the one its content names.
  const AVInputFormat* format = nullptr;
  Compared whole;
  bool found = false;
  for (const char* name : kTypeDemuxers[static_cast<size_t>(type)].names) {
    if (name == nullptr) break;
    format = av_find_input_format(name);
    whole = compare_packets(format, before, after);
    found = whole.kind == Compared::kReadFailed ||
            (whole.kind != Compared::kNoOldAudio && whole.old_had_packets);
    if (found) break;
  }
  if (!found) {
    format = nullptr;
    whole = compare_packets(format, before, after);
  }
  if (whole.kind == Compared::kNoOldAudio) return unreadable(whole.reason);
  VEDIDED_RETURN_IF_ERROR(verdict(whole));
  Result<ByteImage> declared_before = declared_part(before);
  if (!declared_before) return std::move(declared_before).take_error();
  Result<ByteImage> declared_after = declared_part(after);
  if (!declared_after) return std::move(declared_after).take_error();
  if (declared_before->size == before.size && declared_after->size == after.size) {
    return ok_status();  // both cover their whole file: compared already
  }
  // Read as far as each file says it reaches, the audio must be the same too: a save must not
  // leave the samples outside the length it states (nor bring in bytes it said were not there).
  const Compared declared = compare_packets(format, *declared_before, *declared_after);
  if (declared.kind != Compared::kNoOldAudio) return verdict(declared);
  // The old file stated a length that holds no audio: the new one's must hold none either.
  Result<bool> heard_now = has_audio_packet(format, *declared_after);
  if (!heard_now) return std::move(heard_now).take_error();
  return *heard_now ? Status(would_change()) : ok_status();
}

Status audio_kept(const EditStream& stream, FileType type) {
  const ByteImage before{stream.original_size(), [&](char* out, size_t length, uint64_t offset) {
                           return stream.read_original(out, length, offset);
                         }};
  const ByteImage after{stream.edited_size(), [&](char* out, size_t length, uint64_t offset) {
                          return stream.read_edited(out, length, offset);
                        }};
  return same_audio_packets(before, after, type);
}

}  // namespace vedided::tags::internal
