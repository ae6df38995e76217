#include "tags/internal/audio/container_audio.h"

#include <algorithm>
#include <cstring>
#include <string_view>

extern "C" {
#include <libavformat/avformat.h>
}

namespace vedided::tags::internal {
namespace {

uint64_t chunk_le(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

uint64_t chunk_be(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

bool named(const PacketReader& reader, std::string_view demuxer) {
  return reader.demuxer() != nullptr && reader.demuxer()->name == demuxer;
}

// The file's one audio stream when every other stream is an attached picture (which the demuxer
// hands out at its open, never from the audio's bytes); null otherwise.
const AVStream* lone_audio_stream(const PacketReader& reader, bool others_only_pictures) {
  const AVFormatContext* format = reader.context();
  const AVStream* audio = nullptr;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      if (audio != nullptr) return nullptr;
      audio = stream;
    } else if (others_only_pictures && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
      return nullptr;
    }
  }
  return audio;
}

// PCM samples: packets that the WAV and AIFF demuxers cut as whole blocks of the stated size.
bool pcm(AVCodecID id) { return id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT; }

Result<bool> read_at(const ByteImage& image, unsigned char* out, size_t length, uint64_t offset) {
  if (offset > image.size || length > image.size - offset) return false;
  if (const int err = image.read(reinterpret_cast<char*>(out), length, offset)) {
    return errno_error(err);
  }
  return true;
}

// A RIFF or RF64 file: the end of the data chunk whose samples start at `start`.
Result<std::optional<uint64_t>> riff_data_end(const ByteImage& image, uint64_t start) {
  using Found = std::optional<uint64_t>;
  unsigned char head[36];
  Result<bool> got = read_at(image, head, sizeof head, 0);
  if (!got) return std::move(got).take_error();
  if (!*got) return Found();
  const bool rf64 = std::memcmp(head, "RF64", 4) == 0;
  if ((!rf64 && std::memcmp(head, "RIFF", 4) != 0) || std::memcmp(head + 8, "WAVE", 4) != 0) {
    return Found();
  }
  if (rf64 && std::memcmp(head + 12, "ds64", 4) != 0) return Found();
  unsigned char chunk[8];
  if (start < 12 + sizeof chunk) return Found();
  got = read_at(image, chunk, sizeof chunk, start - sizeof chunk);
  if (!got) return std::move(got).take_error();
  if (!*got) return Found();
  if (std::memcmp(chunk, "data", 4) != 0) return Found();
  // The 32-bit size, unless RF64 keeps the true one in its ds64 chunk (after its RIFF size). A
  // size of 0 or 0xFFFFFFFF says nothing of where the samples end: the demuxer reads to the end.
  const uint64_t size = rf64 ? chunk_le(head + 28, 8) : chunk_le(chunk + 4, 4);
  if (size == 0 || (!rf64 && size == UINT32_MAX) || size > image.size - start) return Found();
  return Found(start + size);
}

// An AIFF or AIFF-C file: the end of the sound data chunk whose samples start at `start` (right
// behind its head and its offset and block size fields, the offset 0).
Result<std::optional<uint64_t>> aiff_sound_end(const ByteImage& image, uint64_t start) {
  using Found = std::optional<uint64_t>;
  unsigned char head[12];
  Result<bool> got = read_at(image, head, sizeof head, 0);
  if (!got) return std::move(got).take_error();
  if (!*got) return Found();
  if (std::memcmp(head, "FORM", 4) != 0 ||
      (std::memcmp(head + 8, "AIFF", 4) != 0 && std::memcmp(head + 8, "AIFC", 4) != 0)) {
    return Found();
  }
  unsigned char chunk[16];
  if (start < 12 + sizeof chunk) return Found();
  got = read_at(image, chunk, sizeof chunk, start - sizeof chunk);
  if (!got) return std::move(got).take_error();
  if (!*got) return Found();
  if (std::memcmp(chunk, "SSND", 4) != 0 || chunk_be(chunk + 8, 4) != 0) return Found();
  // The chunk's size counts the offset and block size fields.
  const uint64_t size = chunk_be(chunk + 4, 4);
  if (size <= 8 || size - 8 > image.size - start) return Found();
  return Found(start + (size - 8));
}

// The three Vorbis headers that the demuxer keeps as the stream's set-up, laced as Xiph laces
// them: the identification and set-up headers (the comment header, which tag edits change, left
// out); nothing when they are not laced so.
std::optional<std::pair<std::string_view, std::string_view>> vorbis_setup(const AVStream* stream) {
  const auto* p = stream->codecpar->extradata;
  const size_t size = static_cast<size_t>(std::max(stream->codecpar->extradata_size, 0));
  if (size < 1 || p[0] != 2) return std::nullopt;
  size_t at = 1;
  size_t lengths[2] = {0, 0};
  for (size_t& length : lengths) {
    for (;;) {
      if (at >= size) return std::nullopt;
      const unsigned char lace = p[at++];
      length += lace;
      if (lace < 255) break;
    }
  }
  if (lengths[0] > size - at || lengths[1] > size - at - lengths[0]) return std::nullopt;
  const auto* bytes = reinterpret_cast<const char*>(p);
  const size_t setup = at + lengths[0] + lengths[1];
  return std::make_pair(std::string_view(bytes + at, lengths[0]),
                        std::string_view(bytes + setup, size - setup));
}

bool same_extradata(const AVStream* a, const AVStream* b) {
  const int n = a->codecpar->extradata_size;
  return n == b->codecpar->extradata_size &&
         (n <= 0 || std::memcmp(a->codecpar->extradata, b->codecpar->extradata, n) == 0);
}

}  // namespace

Result<std::optional<uint64_t>> sound_data_end(const PacketReader& reader, const ByteImage& image) {
  const bool wav = named(reader, "wav");
  if (!wav && !named(reader, "aiff")) return std::optional<uint64_t>();
  const AVStream* audio = lone_audio_stream(reader, /*others_only_pictures=*/true);
  if (audio == nullptr || !pcm(audio->codecpar->codec_id)) return std::optional<uint64_t>();
  return wav ? riff_data_end(image, reader.head_end()) : aiff_sound_end(image, reader.head_end());
}

bool same_sample_blocks(const PacketReader& was, const PacketReader& now) {
  const AVStream* a = lone_audio_stream(was, true);
  const AVStream* b = lone_audio_stream(now, true);
  return a != nullptr && b != nullptr && was.demuxer() == now.demuxer() &&
         a->codecpar->codec_id == b->codecpar->codec_id &&
         a->codecpar->block_align == b->codecpar->block_align;
}

bool same_samples_kept(const PacketReader& was, const PacketReader& now, const KnownKept& kept) {
  if (!kept || !named(was, "mov,mp4,m4a,3gp,3g2,mj2") || was.demuxer() != now.demuxer()) {
    return false;
  }
  // The index is the demuxer's own: it reads the samples in its order, each from where it says.
  // (Its getter takes a stream it does not change.)
  auto* a = const_cast<AVStream*>(lone_audio_stream(was, /*others_only_pictures=*/false));
  auto* b = const_cast<AVStream*>(lone_audio_stream(now, false));
  if (a == nullptr || b == nullptr) return false;
  const int count = avformat_index_get_entries_count(a);
  if (count <= 0 || count != avformat_index_get_entries_count(b)) return false;
  const int64_t shift = avformat_index_get_entry(b, 0)->pos - avformat_index_get_entry(a, 0)->pos;
  int64_t from = INT64_MAX, to = 0;
  for (int i = 0; i < count; ++i) {
    const AVIndexEntry* x = avformat_index_get_entry(a, i);
    const AVIndexEntry* y = avformat_index_get_entry(b, i);
    if (x->pos < 0 || x->size < 0 || y->pos - x->pos != shift || y->size != x->size ||
        y->timestamp != x->timestamp || y->flags != x->flags) {
      return false;
    }
    from = std::min(from, x->pos);
    to = std::max(to, x->pos + x->size);
  }
  if (from + shift < 0) return false;
  return kept(static_cast<uint64_t>(from + shift), static_cast<uint64_t>(to - from),
              static_cast<uint64_t>(from));
}

Result<bool> same_ogg_stream(const PacketReader& was, const ByteImage& before,
                             const PacketReader& now, const ByteImage& after) {
  if (!named(was, "ogg") || was.demuxer() != now.demuxer()) return false;
  const AVStream* a = lone_audio_stream(was, /*others_only_pictures=*/true);
  const AVStream* b = lone_audio_stream(now, true);
  if (a == nullptr || b == nullptr || a->codecpar->codec_id != b->codecpar->codec_id) return false;
  if (a->codecpar->codec_id == AV_CODEC_ID_VORBIS) {
    const auto setup = vorbis_setup(a);
    if (!setup || setup != vorbis_setup(b)) return false;
  } else if (!same_extradata(a, b)) {
    return false;
  }
  // The first page (the stream's first) of each: its serial number, which every page of the
  // stream carries.
  unsigned char first[2][18];
  for (const auto& [image, page] : {std::pair{&before, first[0]}, std::pair{&after, first[1]}}) {
    Result<bool> got = read_at(*image, page, sizeof first[0], 0);
    if (!got || !*got) return got;
    if (std::memcmp(page, "OggS", 4) != 0) return false;
  }
  return std::memcmp(first[0] + 14, first[1] + 14, 4) == 0;
}

}  // namespace vedided::tags::internal
