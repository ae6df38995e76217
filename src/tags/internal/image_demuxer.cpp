/*
 * Runs libavformat over an image's bytes through custom I/O callbacks and hands out the packets of
 * its audio streams one at a time. `open` must succeed before the other methods are called: it
 * wires `read` and `seek` to the object, opens the demuxer and numbers the audio streams. Each
 * `next` then replaces the current packet, which `payload` and `same_packet_as` look at. The
 * callbacks share `position_`, and `read` keeps the first failure in `read_error_`.
 */
#include "tags/internal/image_demuxer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "acoustid/av_log/av_log.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace vedided::tags::internal {
namespace {

// The demuxers of every file type the tag writer writes. Playlists, concat scripts and every other
// demuxer that could open further files or URLs are never tried.
constexpr const char* kWrittenTypeDemuxers = "aac,aiff,ape,flac,mov,mp3,mpc,mpc8,ogg,tta,wav,wv";
constexpr int kIoBufferSize = 64 * 1024;

// Nested opens (references to other files or URLs inside a container) are refused outright.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

// The demuxers of each file type.
struct TypeDemuxers {
  FileType type;
  // Unused places are null; Musepack alone fills both.
  std::array<const char*, 2> names;
};

constexpr std::array<TypeDemuxers, 13> kTypeDemuxers{{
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
}};

// `type_demuxers` indexes the table by the enumerator's value, so a row out of place would
// silently give another type's demuxers; this stops the build instead.
constexpr bool demuxers_ordered() {
  for (size_t i = 0; i < kTypeDemuxers.size(); ++i) {
    if (kTypeDemuxers[i].type != static_cast<FileType>(i)) return false;
  }
  return true;
}
static_assert(demuxers_ordered(), "one entry per FileType, in order");

}  // namespace

std::array<const char*, 2> type_demuxers(FileType type) {
  return kTypeDemuxers[static_cast<size_t>(type)].names;
}

ImageDemuxer::~ImageDemuxer() {
  av_packet_free(&packet_);
  avformat_close_input(&format_);
  // libavformat may have replaced the buffer given to it in `open`, so the context's current one
  // is freed; `avio_context_free` leaves it alone. The format goes first, as it still refers to
  // the context.
  if (io_ != nullptr) av_freep(&io_->buffer);
  avio_context_free(&io_);
}

// Returns 0 or a negative AVERROR code. What a failed call had already stored in the members is
// left to the destructor.
int ImageDemuxer::open(const AVInputFormat* format) {
  av::route_av_log_once();
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (buffer == nullptr) return AVERROR(ENOMEM);
  // Read-only, without a write callback. The context keeps `this`, so the object must stay at its
  // address while open.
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
  // A copy, because libavformat frees this string with the context.
  format_->format_whitelist = av_strdup(kWrittenTypeDemuxers);
  format_->io_open = refuse_nested_open;
  // Freed on failure (and set to null); the I/O context stays ours.
  if (const int ret = avformat_open_input(&format_, "", format, nullptr); ret < 0) return ret;
  // Streams of video, audio, audio become -1, 0, 1 when `audio_streams_` starts at 0.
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

const AVInputFormat* ImageDemuxer::demuxer() const { return format_->iformat; }

bool ImageDemuxer::raw_stream() const {
  const std::string_view name = format_->iformat->name;
  // Whole names are compared, so a demuxer whose name is a comma-separated list does not match.
  return name == "flac" || name == "mp3" || name == "aac";
}

// The view lasts only until the next call of `next` or the object's end.
std::string_view ImageDemuxer::payload() const {
  return std::string_view(reinterpret_cast<const char*>(packet_->data),
                          static_cast<size_t>(packet_->size));
}

// False means the end or an error alike.
bool ImageDemuxer::next() {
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

bool ImageDemuxer::same_packet_as(const ImageDemuxer& other) const {
  const AVPacket& a = *packet_;
  const AVPacket& b = *other.packet_;
  // Ordinals rather than stream indexes: audio at index 1 behind a picture stream still matches
  // audio at index 0 elsewhere. Both objects must hold a packet from a successful `next`.
  return audio_ordinal_[a.stream_index] == other.audio_ordinal_[b.stream_index] &&
         a.size == b.size && (a.size == 0 || std::memcmp(a.data, b.data, a.size) == 0);
}

int ImageDemuxer::read(void* opaque, uint8_t* out, int size) {
  auto* self = static_cast<ImageDemuxer*>(opaque);
  // `seek` may have gone past the end, hence `>=`; this also keeps the subtraction below from
  // wrapping.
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

int64_t ImageDemuxer::seek(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<ImageDemuxer*>(opaque);
  const auto size = static_cast<int64_t>(self->image_.size);
  // A query for the size, which must not move the position.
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
  // Compared this way, a large negative offset cannot overflow a sum. From base 100, -100 lands on
  // 0 and -101 is refused.
  if (offset < -base) return AVERROR(EINVAL);
  self->position_ = static_cast<uint64_t>(base + offset);
  return base + offset;
}

}  // namespace vedided::tags::internal
