#include "acoustid/audio_decoder.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "acoustid/av_log/av_log.h"
#include "acoustid/sample_convert.h"
#include "common/open_file.h"
#include "tags/tagged_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace vedided::acoustid {
namespace {

using av::av_error_text;

// The demuxers of the library's formats (mp3, wav, m4a, aac, ogg, flac, opus). Playlists, concat
// scripts and every other demuxer that could open further URLs or files are never tried.
constexpr const char* kFormatWhitelist = "mp3,wav,mov,aac,ogg,flac";
constexpr int kIoBufferSize = 64 * 1024;

struct FileSource {
  int fd = -1;
  ~FileSource() {
    if (fd >= 0) ::close(fd);
  }
};

int read_source(void* opaque, uint8_t* buf, int size) {
  auto* src = static_cast<FileSource*>(opaque);
  for (;;) {
    const ssize_t n = ::read(src->fd, buf, static_cast<size_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return AVERROR(errno);
    if (n == 0) return AVERROR_EOF;
    return static_cast<int>(n);
  }
}

int64_t seek_source(void* opaque, int64_t offset, int whence) {
  auto* src = static_cast<FileSource*>(opaque);
  if (whence & AVSEEK_SIZE) {
    struct stat st;
    if (::fstat(src->fd, &st) != 0) return AVERROR(errno);
    return st.st_size;
  }
  whence &= ~AVSEEK_FORCE;
  const off_t pos = ::lseek(src->fd, static_cast<off_t>(offset), whence);
  if (pos < 0) return AVERROR(errno);
  return pos;
}

// Nested opens (references to other files or URLs inside a container) are refused outright.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

bool sample_kind_of(int format, SampleKind& kind, bool& planar) {
  planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(format)) != 0;
  switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(format))) {
    case AV_SAMPLE_FMT_U8:
      kind = SampleKind::kU8;
      return true;
    case AV_SAMPLE_FMT_S16:
      kind = SampleKind::kS16;
      return true;
    case AV_SAMPLE_FMT_S32:
      kind = SampleKind::kS32;
      return true;  // 24-bit codecs align high
    case AV_SAMPLE_FMT_S64:
      kind = SampleKind::kS64;
      return true;
    case AV_SAMPLE_FMT_FLT:
      kind = SampleKind::kF32;
      return true;
    case AV_SAMPLE_FMT_DBL:
      kind = SampleKind::kF64;
      return true;
    default:
      return false;
  }
}

// The integer MPEG audio decoders give the same samples on every processor; the floating-point
// ones take processor-specific vector paths.
const AVCodec* find_decoder(AVCodecID id) {
  const char* fixed = nullptr;
  if (id == AV_CODEC_ID_MP3) fixed = "mp3";
  if (id == AV_CODEC_ID_MP2) fixed = "mp2";
  if (id == AV_CODEC_ID_MP1) fixed = "mp1";
  if (fixed != nullptr) {
    if (const AVCodec* codec = avcodec_find_decoder_by_name(fixed)) return codec;
  }
  return avcodec_find_decoder(id);
}

}  // namespace

struct AudioDecoder::Impl {
  FileSource source;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream_index = -1;
  TrackInfo track;

  ~Impl() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    if (io != nullptr) av_freep(&io->buffer);
    avio_context_free(&io);
  }

  template <class OnFrame>
  void run(OnFrame&& on_frame) {
    auto drain = [&] {
      while (avcodec_receive_frame(codec, frame) >= 0) {
        on_frame(frame);
        av_frame_unref(frame);
      }
    };
    for (;;) {
      const int ret = av_read_frame(format, packet);
      if (ret == AVERROR(EAGAIN)) continue;
      if (ret < 0) break;  // end of stream or a read error: keep what was gathered
      if (packet->stream_index == stream_index) {
        int sent = avcodec_send_packet(codec, packet);
        if (sent == AVERROR(EAGAIN)) {
          drain();
          sent = avcodec_send_packet(codec, packet);
        }
        if (sent >= 0) drain();  // an undecodable packet is skipped
      }
      av_packet_unref(packet);
    }
    if (avcodec_send_packet(codec, nullptr) >= 0) drain();
  }
};

AudioDecoder::AudioDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioDecoder::~AudioDecoder() = default;

const TrackInfo& AudioDecoder::track() const { return impl_->track; }

Result<std::unique_ptr<AudioDecoder>> AudioDecoder::open(const std::filesystem::path& path) {
  av::route_av_log_once();
  auto d = std::make_unique<Impl>();
  // Regular files only, opened without blocking: a FIFO or device fails here instead of hanging.
  auto file = fs::open_regular(path);
  if (!file.ok()) return make_error("open file failed: " + file.error());
  // The demuxers read a file's tags as they open it, keeping every item in a list they search
  // for each new one: a file beyond the tag readers' bounds would take them minutes.
  if (Status within = tags::check_reader_bounds_at(file->fd(), path); !within) {
    return make_error("probe format failed: " + within.error());
  }
  d->source.fd = file->release();

  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (buffer == nullptr) return make_error("open file failed: " + av_error_text(AVERROR(ENOMEM)));
  d->io =
      avio_alloc_context(buffer, kIoBufferSize, 0, &d->source, read_source, nullptr, seek_source);
  if (d->io == nullptr) {
    av_free(buffer);
    return make_error("open file failed: " + av_error_text(AVERROR(ENOMEM)));
  }

  d->format = avformat_alloc_context();
  if (d->format == nullptr)
    return make_error("probe format failed: " + av_error_text(AVERROR(ENOMEM)));
  d->format->pb = d->io;
  d->format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
  d->format->format_whitelist = av_strdup(kFormatWhitelist);
  d->format->protocol_whitelist = av_strdup("file");
  d->format->io_open = refuse_nested_open;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "ignore_editlist", "1", 0);  // keep encoder delay and padding in m4a
  int ret = avformat_open_input(&d->format, "", nullptr, &options);
  av_dict_free(&options);
  if (ret < 0) return make_error("probe format failed: " + av_error_text(ret));

  AVStream* stream = nullptr;
  for (unsigned i = 0; i < d->format->nb_streams; ++i) {
    if (d->format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      stream = d->format->streams[i];
      break;
    }
  }
  if (stream == nullptr) return make_error("no audio track found");
  d->stream_index = stream->index;
  // The length the container declares, read before stream analysis can add an estimate.
  const int64_t declared_length = stream->duration;
  const AVRational length_base = stream->time_base;

  if (stream->codecpar->sample_rate <= 0 || stream->codecpar->ch_layout.nb_channels <= 0 ||
      stream->codecpar->codec_id == AV_CODEC_ID_NONE) {
    // Raw streams such as ADTS declare their parameters only in their frame headers.
    avformat_find_stream_info(d->format, nullptr);
  }
  const AVCodecParameters* par = stream->codecpar;
  if (par->sample_rate == 0) return make_error("unknown sample rate");
  if (par->sample_rate < 1 || par->sample_rate > kMaxSampleRate) {
    return make_error("unsupported sample rate: " + std::to_string(par->sample_rate));
  }
  d->track.sample_rate = par->sample_rate;
  d->track.channels = par->ch_layout.nb_channels > 0 ? par->ch_layout.nb_channels : 2;
  if (declared_length != AV_NOPTS_VALUE && declared_length >= 0) {
    const int64_t frames =
        av_rescale_q(declared_length, length_base, AVRational{1, par->sample_rate});
    d->track.duration = static_cast<double>(frames) / static_cast<double>(par->sample_rate);
  }

  const AVCodec* decoder = find_decoder(par->codec_id);
  if (decoder == nullptr) {
    return make_error("create decoder failed: " + av_error_text(AVERROR_DECODER_NOT_FOUND));
  }
  d->codec = avcodec_alloc_context3(decoder);
  if (d->codec == nullptr) {
    return make_error("create decoder failed: " + av_error_text(AVERROR(ENOMEM)));
  }
  ret = avcodec_parameters_to_context(d->codec, par);
  if (ret < 0) return make_error("create decoder failed: " + av_error_text(ret));
  d->codec->pkt_timebase = stream->time_base;
  d->codec->flags |= AV_CODEC_FLAG_BITEXACT;
  d->codec->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;  // no gapless trimming: every sample is kept
  d->codec->err_recognition = 0;                   // no checksum verification
  d->codec->thread_count = 1;
  d->codec->thread_type = 0;
  ret = avcodec_open2(d->codec, decoder, nullptr);
  if (ret < 0) return make_error("create decoder failed: " + av_error_text(ret));

  d->packet = av_packet_alloc();
  d->frame = av_frame_alloc();
  if (d->packet == nullptr || d->frame == nullptr) {
    return make_error("create decoder failed: " + av_error_text(AVERROR(ENOMEM)));
  }
  // Other streams (cover pictures) are not demuxed into packets at all.
  for (unsigned i = 0; i < d->format->nb_streams; ++i) {
    if (static_cast<int>(i) != d->stream_index) d->format->streams[i]->discard = AVDISCARD_ALL;
  }
  return std::unique_ptr<AudioDecoder>(new AudioDecoder(std::move(d)));
}

void AudioDecoder::decode(const std::function<void(const DecodedBlock&)>& sink) {
  impl_->run([&](const AVFrame* frame) {
    DecodedBlock block{};
    if (!sample_kind_of(frame->format, block.kind, block.planar)) return;
    block.channels = frame->ch_layout.nb_channels;
    block.frames = frame->nb_samples;
    block.planes = frame->extended_data;
    if (block.channels > 0 && block.frames > 0) sink(block);
  });
}

uint64_t AudioDecoder::decode_only() {
  uint64_t frames = 0;
  impl_->run([&](const AVFrame* frame) { frames += static_cast<uint64_t>(frame->nb_samples); });
  return frames;
}

}  // namespace vedided::acoustid
