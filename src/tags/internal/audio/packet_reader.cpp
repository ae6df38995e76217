#include "tags/internal/audio/packet_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "acoustid/av_log/av_log.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace vedided::tags::internal {
namespace {

// The demuxers of every file type the tag writer writes. Playlists, concat scripts and every other
// demuxer that could open further files or URLs are never tried.
constexpr const char* kDemuxers = "aac,aiff,ape,flac,mov,mp3,mpc,mpc8,ogg,tta,wav,wv";
// The read buffer: 64 KiB, or less for a smaller file.
constexpr uint64_t kIoBufferSize = 64 * 1024;
constexpr uint64_t kSmallestIoBuffer = 4096;

// Nested opens (references to other files or URLs inside a container) are refused outright.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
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

}  // namespace

// The demuxers of `type` (null where none), looked up once for the process.
const std::array<const AVInputFormat*, 2>& type_demuxers(FileType type) {
  static const auto found = [] {
    std::array<std::array<const AVInputFormat*, 2>, kTypeDemuxers.size()> out{};
    for (size_t i = 0; i < out.size(); ++i) {
      for (size_t j = 0; j < out[i].size(); ++j) {
        const char* name = kTypeDemuxers[i].names[j];
        out[i][j] = name == nullptr ? nullptr : av_find_input_format(name);
      }
    }
    return out;
  }();
  return found[static_cast<size_t>(type)];
}

PacketReader::~PacketReader() {
  av_packet_free(&packet_);
  avformat_close_input(&format_);
  if (io_ != nullptr) av_freep(&io_->buffer);
  avio_context_free(&io_);
}

int PacketReader::open(const AVInputFormat* format) {
  av::route_av_log_once();
  const int buffer_size =
      static_cast<int>(std::clamp(image_.size, kSmallestIoBuffer, kIoBufferSize));
  auto* buffer = static_cast<unsigned char*>(av_malloc(buffer_size));
  if (buffer == nullptr) return AVERROR(ENOMEM);
  io_ = avio_alloc_context(buffer, buffer_size, 0, this, read, nullptr, seek);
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
  // Opening reads no packet: where the reads stand now is where the first one starts.
  head_end_ =
      std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(avio_tell(io_), 0)), image_.size);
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

const AVInputFormat* PacketReader::demuxer() const { return format_->iformat; }

PacketSource PacketReader::source() const {
  const std::string_view name = format_->iformat->name;
  if (name == "flac" || name == "mp3") return PacketSource::kBytes;
  if (name == "aac") return PacketSource::kFrames;
  return PacketSource::kContainer;
}

std::string_view PacketReader::payload() const {
  return std::string_view(reinterpret_cast<const char*>(packet_->data),
                          static_cast<size_t>(packet_->size));
}

bool PacketReader::next() {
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

bool PacketReader::read_on_from(uint64_t offset) {
  if (offset > image_.size) return false;
  return avio_seek(io_, static_cast<int64_t>(offset), SEEK_SET) == static_cast<int64_t>(offset);
}

int64_t PacketReader::position() const { return packet_->pos; }

bool PacketReader::same_packet_as(const PacketReader& other) const {
  const AVPacket& a = *packet_;
  const AVPacket& b = *other.packet_;
  return audio_ordinal_[a.stream_index] == other.audio_ordinal_[b.stream_index] &&
         a.size == b.size && (a.size == 0 || std::memcmp(a.data, b.data, a.size) == 0);
}

int PacketReader::read(void* opaque, uint8_t* out, int size) {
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

int64_t PacketReader::seek(void* opaque, int64_t offset, int whence) {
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

}  // namespace vedided::tags::internal
