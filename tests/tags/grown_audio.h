// The committed tag fixtures grown to megabytes of audio, so that a test can see whether a check
// reads it: WAV and AIFF with their samples repeated in their sound data chunk, M4A and Ogg with
// their packets muxed again and again by the decoder library's own muxers (the tag library then
// gives them a tag), an M4A laid out with its index ahead of its media data, and where the audio
// of each lies. Failures give empty strings.
#pragma once

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio_fixture.h"
#include "tag_fixture.h"
#include "test_support/files.h"
#include "test_support/muxer_sink.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace vedided::tags::testing {

inline constexpr size_t kGrownAudio = 4 << 20;

// `fixture_name`'s chunks (RIFF or AIFF) with the body of chunk `id` replaced by `body`, and the
// sizes of that chunk and the whole file made to match.
inline std::string with_chunk_body(const std::string& fixture_name, std::string_view id,
                                   const std::string& body, bool big_endian) {
  const std::string bytes = test_support::slurp(fixture(fixture_name));
  std::string out = bytes.substr(8, 4);
  for (const Chunk& c : chunks_of(bytes, big_endian)) {
    const std::string& b = c.id == id ? body : c.body;
    out += chunk_head(c.id, static_cast<uint32_t>(b.size()), big_endian) + b;
    if (b.size() % 2 != 0) out += '\0';
  }
  return chunk_head(bytes.substr(0, 4), static_cast<uint32_t>(out.size()), big_endian) + out;
}

// tagged.wav with its 8-bit samples repeated to four MiB in its data chunk (its ID3 chunk behind).
inline std::string grown_wav() {
  return with_chunk_body("tagged.wav", "data",
                         repeated_to(chunk_body("tagged.wav", "data", kRiffSizes), kGrownAudio),
                         kRiffSizes);
}

// tagged.aiff with its samples repeated to four MiB in its sound data chunk (behind the chunk's
// offset and block size fields), and the frame count of its common chunk to match.
inline std::string grown_aiff() {
  const std::string sound = chunk_body("tagged.aiff", "SSND", kAiffSizes);
  const std::string samples = repeated_to(sound.substr(8), kGrownAudio);
  std::string out =
      with_chunk_body("tagged.aiff", "SSND", sound.substr(0, 8) + samples, kAiffSizes);
  // COMM: channels (2 bytes), then the frame count; one byte a frame (8-bit mono).
  out.replace(12 + 8 + 2, 4, size_field(static_cast<uint32_t>(samples.size()), kAiffSizes));
  return out;
}

// The audio packets of the fixture `fixture_name` muxed by the muxer `muxer` over and over, with
// running timestamps, until the file holds at least `size` bytes.
inline std::string remuxed(const std::string& fixture_name, const char* muxer, size_t size) {
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, fixture(fixture_name).c_str(), nullptr, nullptr) < 0) return "";
  AVFormatContext* out = nullptr;
  test_support::MuxerSink sink;
  AVIOContext* io = test_support::muxer_sink_io(sink);
  AVPacket* packet = av_packet_alloc();
  std::vector<AVPacket*> packets;
  bool ok = io && packet && avformat_find_stream_info(in, nullptr) >= 0 &&
            avformat_alloc_output_context2(&out, nullptr, muxer, nullptr) >= 0;
  const int audio = ok ? av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
  AVStream* stream = audio >= 0 ? avformat_new_stream(out, nullptr) : nullptr;
  ok = stream != nullptr &&
       avcodec_parameters_copy(stream->codecpar, in->streams[audio]->codecpar) >= 0;
  while (ok && av_read_frame(in, packet) >= 0) {
    if (packet->stream_index == audio) packets.push_back(av_packet_clone(packet));
    av_packet_unref(packet);
  }
  ok = ok && !packets.empty();
  if (ok) {
    stream->codecpar->codec_tag = 0;
    stream->time_base = in->streams[audio]->time_base;
    out->pb = io;
    out->flags |= AVFMT_FLAG_CUSTOM_IO;
    ok = avformat_write_header(out, nullptr) >= 0;
  }
  const AVRational from = in->streams[audio]->time_base;
  const int64_t span =
      packets.empty() ? 0 : packets.back()->pts + packets.back()->duration - packets.front()->pts;
  for (int64_t round = 0; ok && sink.bytes.size() < size; ++round) {
    for (const AVPacket* p : packets) {
      ok = av_packet_ref(packet, p) >= 0;
      if (!ok) break;
      packet->stream_index = 0;
      packet->pts += round * span;
      packet->dts += round * span;
      packet->pos = -1;
      av_packet_rescale_ts(packet, from, stream->time_base);
      ok = av_write_frame(out, packet) >= 0;
      av_packet_unref(packet);
    }
    avio_flush(io);
  }
  ok = ok && av_write_trailer(out) >= 0;
  for (AVPacket* p : packets) av_packet_free(&p);
  av_packet_free(&packet);
  if (io != nullptr) avio_flush(io);
  avformat_free_context(out);
  if (io != nullptr) av_freep(&io->buffer);
  avio_context_free(&io);
  avformat_close_input(&in);
  return ok ? sink.bytes : "";
}

// `bytes`, a file of `name`'s kind, given the title `title` by the tag library's own save.
inline std::string titled(const std::string& bytes, const std::string& name,
                          const std::string& title) {
  TempDir dir;
  const std::filesystem::path p = dir.path() / name;
  test_support::put(p, bytes);
  TagLib::FileRef ref(p.c_str(), false);
  if (ref.isNull() || !ref.tag()) return "";
  ref.tag()->setTitle(TagLib::String(title, TagLib::String::UTF8));
  if (!ref.save()) return "";
  return test_support::slurp(p);
}

// tagged.m4a's AAC frames remuxed to four MiB (the index behind the media data), titled.
inline std::string grown_m4a() {
  return titled(remuxed("tagged.m4a", "ipod", kGrownAudio), "a.m4a", "Old");
}

// tagged.ogg's Vorbis packets remuxed to four MiB, titled.
inline std::string grown_ogg() {
  return titled(remuxed("tagged.ogg", "ogg", kGrownAudio), "a.ogg", "Old");
}

namespace grown_detail {

inline uint64_t be(const std::string& b, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

inline void put_be(std::string& b, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    b[at + i] = static_cast<char>((v >> (8 * (bytes - 1 - i))) & 0xff);
}

// Adds `shift` to every chunk offset of the sample tables inside the atoms of `b` from `from` to
// `to` (the index's tracks, their media, their sample tables).
inline void shift_chunk_offsets(std::string& b, size_t from, size_t to, int64_t shift) {
  for (size_t at = from; at + 8 <= to;) {
    const size_t size = static_cast<size_t>(be(b, at, 4));
    if (size < 8 || at + size > to) return;
    const std::string type = b.substr(at + 4, 4);
    if (type == "trak" || type == "mdia" || type == "minf" || type == "stbl") {
      shift_chunk_offsets(b, at + 8, at + size, shift);
    } else if (type == "stco" || type == "co64") {
      const int width = type == "stco" ? 4 : 8;
      const size_t count = static_cast<size_t>(be(b, at + 12, 4));
      for (size_t i = 0; i < count; ++i) {
        const size_t entry = at + 16 + i * width;
        put_be(b, entry, be(b, entry, width) + shift, width);
      }
    }
    at += size;
  }
}

}  // namespace grown_detail

// The top-level atoms of an MP4 file: type, offset and size.
struct Atom {
  std::string type;
  size_t at;
  size_t size;
};
inline std::vector<Atom> atoms_of(const std::string& b, size_t from = 0, size_t to = SIZE_MAX) {
  std::vector<Atom> out;
  to = std::min(to, b.size());
  for (size_t at = from; at + 8 <= to;) {
    const size_t size = static_cast<size_t>(grown_detail::be(b, at, 4));
    if (size < 8 || at + size > to) break;
    out.push_back({b.substr(at + 4, 4), at, size});
    at += size;
  }
  return out;
}

// The first atom of `type` at the top level of `b` from `from` to `to`, or one of size 0.
inline Atom atom(const std::string& b, const std::string& type, size_t from = 0,
                 size_t to = SIZE_MAX) {
  for (const Atom& a : atoms_of(b, from, to)) {
    if (a.type == type) return a;
  }
  return {type, 0, 0};
}

// The offset of the first chunk offset of the first track's sample table inside the index (moov)
// of `b`, and its width (4 for stco, 8 for co64); {0, 0} when there is none.
inline std::pair<size_t, int> first_chunk_offset(const std::string& b) {
  Atom at = atom(b, "moov");
  for (const char* type : {"trak", "mdia", "minf", "stbl"}) {
    at = atom(b, type, at.at + 8, at.at + at.size);
    if (at.size == 0) return {0, 0};
  }
  const Atom stco = atom(b, "stco", at.at + 8, at.at + at.size);
  if (stco.size != 0) return {stco.at + 16, 4};
  const Atom co64 = atom(b, "co64", at.at + 8, at.at + at.size);
  return co64.size != 0 ? std::pair<size_t, int>{co64.at + 16, 8} : std::pair<size_t, int>{0, 0};
}

// An MP4 file laid out with its index (moov) ahead of its media data (mdat), its chunk offsets
// moved with the media data, as muxers that prepare a file for streaming write it.
inline std::string index_first(const std::string& m4a) {
  const Atom moov = atom(m4a, "moov");
  const Atom mdat = atom(m4a, "mdat");
  if (moov.size == 0 || mdat.size == 0 || moov.at < mdat.at) return m4a;
  std::string index = m4a.substr(moov.at, moov.size);
  grown_detail::shift_chunk_offsets(index, 8, index.size(), static_cast<int64_t>(moov.size));
  return m4a.substr(0, mdat.at) + index + m4a.substr(mdat.at, moov.at - mdat.at) +
         m4a.substr(moov.at + moov.size);
}

}  // namespace vedided::tags::testing
