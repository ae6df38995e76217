// Real audio files of the size of real tracks for the audio-check benchmark, made in memory: a
// FLAC stream encoded by the decoder library's own FLAC encoder from a generated stereo signal,
// an MP3 of the acoustic fixture's frames repeated, a WAV of 16-bit stereo samples, an M4A of AAC
// frames the decoder library's own encoder made, muxed over and over, and an Ogg Vorbis file of
// the tagged fixture's pages repeated. Failures give an empty string.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_files.h"
#include "test_support/muxer_sink.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

namespace vedided::bench {

namespace generated_detail {

// Sends every packet the encoder has ready to the muxer.
inline bool drain(AVCodecContext* codec, AVFormatContext* out, AVPacket* packet) {
  for (;;) {
    const int ret = avcodec_receive_packet(codec, packet);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
    if (ret < 0) return false;
    packet->stream_index = 0;
    if (av_interleaved_write_frame(out, packet) < 0) return false;
  }
}

// Gliding tones under noise, 44.1 kHz 16-bit stereo, sample `t` on channel `ch`.
inline int16_t sample_at(int64_t t, int ch, uint32_t& noise) {
  const double s = static_cast<double>(t) / 44100;
  noise = noise * 1664525u + 1013904223u;
  const double tone = 0.3 * std::sin(2 * M_PI * (300 + 200 * ch + 40 * std::sin(s)) * s);
  const double hiss = (static_cast<int32_t>(noise) / 2147483648.0) * 0.4;
  return static_cast<int16_t>((tone + hiss) * 30000);
}

}  // namespace generated_detail

// A FLAC file of at least `size` bytes: 44.1 kHz 16-bit stereo of two gliding tones under a good
// share of noise, which FLAC cannot shrink much, so that the file holds minutes of audio.
inline std::string generated_flac(size_t size) {
  namespace d = generated_detail;
  test_support::MuxerSink sink;
  AVFormatContext* out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, "flac", nullptr) < 0) return "";
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_FLAC);
  AVCodecContext* codec = encoder ? avcodec_alloc_context3(encoder) : nullptr;
  AVIOContext* io = test_support::muxer_sink_io(sink);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool ok = codec && io && packet && frame;
  if (ok) {
    codec->sample_rate = 44100;
    codec->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&codec->ch_layout, 2);
    codec->compression_level = 2;
    ok = avcodec_open2(codec, encoder, nullptr) >= 0;
  }
  AVStream* stream = ok ? avformat_new_stream(out, nullptr) : nullptr;
  ok = stream != nullptr && avcodec_parameters_from_context(stream->codecpar, codec) >= 0;
  if (ok) {
    stream->time_base = AVRational{1, 44100};
    out->pb = io;
    out->flags |= AVFMT_FLAG_CUSTOM_IO;
    ok = avformat_write_header(out, nullptr) >= 0;
  }
  uint32_t noise = 1;
  int64_t t = 0;
  while (ok && sink.bytes.size() < size) {
    frame->nb_samples = codec->frame_size > 0 ? codec->frame_size : 4608;
    frame->format = AV_SAMPLE_FMT_S16;
    ok = av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout) >= 0 &&
         av_frame_get_buffer(frame, 0) >= 0;
    if (!ok) break;
    auto* samples = reinterpret_cast<int16_t*>(frame->data[0]);
    for (int i = 0; i < frame->nb_samples; ++i, ++t) {
      for (int ch = 0; ch < 2; ++ch) samples[2 * i + ch] = d::sample_at(t, ch, noise);
    }
    frame->pts = t - frame->nb_samples;
    ok = avcodec_send_frame(codec, frame) >= 0 && d::drain(codec, out, packet);
    av_frame_unref(frame);
  }
  ok = ok && avcodec_send_frame(codec, nullptr) >= 0 && d::drain(codec, out, packet) &&
       av_write_trailer(out) >= 0;
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  if (io != nullptr) avio_flush(io);
  avformat_free_context(out);
  if (io != nullptr) av_freep(&io->buffer);
  avio_context_free(&io);
  return ok ? sink.bytes : "";
}

// The MPEG frames of the acoustic fixture glide.mp3 (64 kbit/s, 44.1 kHz stereo) and the ID3v2
// tag before them; both empty when the fixture cannot be read.
struct Mp3Parts {
  std::string tag;
  std::string frames;
};
inline Mp3Parts glide_mp3_parts() {
  const std::string in =
      read_all(std::filesystem::path(VEDIDED_FIXTURES_DIR) / "acoustid" / "glide.mp3");
  if (in.size() < 10 || in.compare(0, 3, "ID3") != 0) return {};
  const auto* h = reinterpret_cast<const unsigned char*>(in.data());
  const size_t tag =
      10 + ((size_t{h[6]} << 21) | (size_t{h[7]} << 14) | (size_t{h[8]} << 7) | h[9]);
  return {in.substr(0, tag), in.substr(tag)};
}

// At least `size` bytes of those frames, repeated.
inline std::string generated_mp3_frames(size_t size) {
  const std::string frames = glide_mp3_parts().frames;
  if (frames.empty()) return "";
  std::string out;
  while (out.size() < size) out += frames;
  return out;
}

// An MP3 of at least `size` bytes: those frames repeated behind the fixture's own ID3v2 tag.
inline std::string generated_mp3(size_t size) {
  const Mp3Parts parts = glide_mp3_parts();
  if (parts.frames.empty()) return "";
  std::string out = parts.tag;
  while (out.size() < size) out += parts.frames;
  return out;
}

// A WAV file of `size` bytes or a little more: RIFF, a PCM format chunk for 44.1 kHz 16-bit
// stereo, and one data chunk of those samples.
inline std::string generated_wav(size_t size) {
  const size_t data = (size > 44 ? size - 44 : 0) / 4 * 4 + 4;
  std::string out;
  out.reserve(44 + data);
  auto le = [&out](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  out += "RIFF";
  le(static_cast<uint32_t>(36 + data), 4);
  out += "WAVEfmt ";
  le(16, 4);
  le(1, 2);  // PCM
  le(2, 2);
  le(44100, 4);
  le(44100 * 4, 4);
  le(4, 2);
  le(16, 2);
  out += "data";
  le(static_cast<uint32_t>(data), 4);
  uint32_t noise = 1;
  for (int64_t t = 0; out.size() < 44 + data; ++t) {
    for (int ch = 0; ch < 2; ++ch)
      le(static_cast<uint16_t>(generated_detail::sample_at(t, ch, noise)), 2);
  }
  return out;
}

// An M4A file of at least `size` bytes (its index behind its media data, as the decoder library's
// muxer writes it): ten seconds of AAC at 256 kbit/s from the decoder library's own encoder, muxed
// again and again with running timestamps.
inline std::string generated_m4a(size_t size) {
  namespace d = generated_detail;
  test_support::MuxerSink sink;
  AVFormatContext* out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, "ipod", nullptr) < 0) return "";
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
  AVCodecContext* codec = encoder ? avcodec_alloc_context3(encoder) : nullptr;
  AVIOContext* io = test_support::muxer_sink_io(sink);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool ok = codec && io && packet && frame;
  if (ok) {
    codec->sample_rate = 44100;
    codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec->bit_rate = 256000;
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_channel_layout_default(&codec->ch_layout, 2);
    ok = avcodec_open2(codec, encoder, nullptr) >= 0;
  }
  // Ten seconds encoded once.
  std::vector<AVPacket*> encoded;
  uint32_t noise = 1;
  const auto take = [&] {
    for (;;) {
      AVPacket* p = av_packet_alloc();
      const int ret = p ? avcodec_receive_packet(codec, p) : AVERROR(ENOMEM);
      if (ret < 0) {
        av_packet_free(&p);
        return ret == AVERROR(EAGAIN) || ret == AVERROR_EOF;
      }
      encoded.push_back(p);
    }
  };
  for (int64_t t = 0; ok && t < 441000; t += codec->frame_size) {
    frame->nb_samples = codec->frame_size;
    frame->format = AV_SAMPLE_FMT_FLTP;
    ok = av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout) >= 0 &&
         av_frame_get_buffer(frame, 0) >= 0;
    if (!ok) break;
    for (int i = 0; i < frame->nb_samples; ++i) {
      for (int ch = 0; ch < 2; ++ch) {
        reinterpret_cast<float*>(frame->data[ch])[i] = d::sample_at(t + i, ch, noise) / 32768.0f;
      }
    }
    frame->pts = t;
    ok = avcodec_send_frame(codec, frame) >= 0 && take();
    av_frame_unref(frame);
  }
  ok = ok && avcodec_send_frame(codec, nullptr) >= 0 && take() && !encoded.empty();
  AVStream* stream = ok ? avformat_new_stream(out, nullptr) : nullptr;
  ok = stream != nullptr && avcodec_parameters_from_context(stream->codecpar, codec) >= 0;
  if (ok) {
    stream->time_base = AVRational{1, 44100};
    out->pb = io;
    out->flags |= AVFMT_FLAG_CUSTOM_IO;
    ok = avformat_write_header(out, nullptr) >= 0;
  }
  // Each round's frames follow the last one's: 1024 samples a frame.
  int64_t next = 0;
  while (ok && sink.bytes.size() < size) {
    for (AVPacket* p : encoded) {
      av_packet_ref(packet, p);
      packet->stream_index = 0;
      packet->pts = packet->dts = next;
      packet->duration = 1024;
      next += 1024;
      av_packet_rescale_ts(packet, AVRational{1, 44100}, stream->time_base);
      ok = av_write_frame(out, packet) >= 0;
      av_packet_unref(packet);
      if (!ok) break;
    }
  }
  ok = ok && av_write_trailer(out) >= 0;
  for (AVPacket* p : encoded) av_packet_free(&p);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  if (io != nullptr) avio_flush(io);
  avformat_free_context(out);
  if (io != nullptr) av_freep(&io->buffer);
  avio_context_free(&io);
  return ok ? sink.bytes : "";
}

// An Ogg Vorbis file of about `size` bytes: the tagged fixture's audio pages repeated.
inline std::string generated_ogg(size_t size) {
  return detail::grown_ogg(
      read_all(std::filesystem::path(VEDIDED_FIXTURES_DIR) / "tags" / "tagged.ogg"), size);
}

}  // namespace vedided::bench
