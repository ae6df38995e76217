#include "tags/internal/audio/audio_packets.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "acoustid/av_log/av_log.h"
#include "tags/internal/audio/container_audio.h"
#include "tags/internal/audio/packet_reader.h"
#include "tags/internal/walks/riff_chunks.h"
#include "tags/tag_writer.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace vedided::tags::internal {
namespace {

// The stretch of the old and the new file that byte streams are compared in at a time.
constexpr uint64_t kCompareChunk = 256 * 1024;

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

// The next packet of both (whether each has one), or the failed read.
struct NextPackets {
  bool more = false, more_now = false;
  int err = 0;
};
NextPackets next_of_both(PacketReader& was, PacketReader& now) {
  NextPackets out;
  out.more = was.next();
  if ((out.err = was.read_error()) != 0) return out;
  out.more_now = now.next();
  out.err = now.read_error();
  return out;
}

// Packet by packet from the current ones on (`next`: whether each has one): the same audio
// stream, the same bytes, the same number of packets.
Compared compare_from(PacketReader& was, PacketReader& now, NextPackets next) {
  Compared out;
  for (;;) {
    if (next.err != 0) return read_failed(next.err);
    out.old_had_packets |= next.more;
    if (!next.more || !next.more_now) {
      if (next.more != next.more_now) out.kind = Compared::kDiffer;
      return out;
    }
    if (!was.same_packet_as(now)) {
      out.kind = Compared::kDiffer;
      return out;
    }
    next = next_of_both(was, now);
  }
}

Compared compare_each_packet(PacketReader& was, PacketReader& now) {
  return compare_from(was, now, next_of_both(was, now));
}

// Both first packets read, the rest known the same: the verdict, as if every packet was compared.
Compared known_same_from_first(PacketReader& was, PacketReader& now, NextPackets first) {
  if (first.err == 0 && first.more && first.more_now && was.same_packet_as(now)) {
    Compared out;
    out.old_had_packets = true;
    return out;
  }
  return compare_from(was, now, first);
}

// A container whose audio lies where its head says: what the edit keeps of it in the new file,
// known from `kept`, is not read, and only what lies outside it is demuxed and compared.
// - WAV and AIFF: the samples of the sound data chunk are packets cut by its length and block size
//   alone: kept whole (the same length, the same bytes), they are the same packets; what the
//   demuxer finds behind the chunk (a further data chunk of a WAV) is demuxed and compared.
// - MP4: samples the same sample table places over a stretch the new file keeps are the same
//   packets; the first of each is read, which shows that the demuxer reads its samples at all.
// - Ogg: the packets from the page that starts the first audio packet on follow from the pages'
//   bytes and the stream's set-up alone: those pages kept whole to the end of the file, in a stream
//   set up alike, are the same packets.
// Anything else is compared packet by packet.
Compared compare_container(PacketReader& was, PacketReader& now, const ByteImage& before,
                           const ByteImage& after, const KnownKept& kept) {
  if (!kept) return compare_each_packet(was, now);
  Result<std::optional<uint64_t>> sound_end = sound_data_end(was, before);
  if (!sound_end) return read_failed(sound_end.error_number());
  if (*sound_end) {
    Result<std::optional<uint64_t>> sound_end_now = sound_data_end(now, after);
    if (!sound_end_now) return read_failed(sound_end_now.error_number());
    const uint64_t length = **sound_end - was.head_end();
    if (*sound_end_now && **sound_end_now - now.head_end() == length &&
        same_sample_blocks(was, now) && kept(now.head_end(), length, was.head_end())) {
      if (!was.read_on_from(**sound_end) || !now.read_on_from(**sound_end_now)) {
        return read_failed(was.read_error() != 0   ? was.read_error()
                           : now.read_error() != 0 ? now.read_error()
                                                   : EIO);
      }
      Compared rest = compare_each_packet(was, now);
      rest.old_had_packets = true;
      return rest;
    }
    return compare_each_packet(was, now);
  }
  if (same_samples_kept(was, now, kept))
    return known_same_from_first(was, now, next_of_both(was, now));
  Result<bool> ogg = same_ogg_stream(was, before, now, after);
  if (!ogg) return read_failed(ogg.error_number());
  if (!*ogg) return compare_each_packet(was, now);
  const NextPackets first = next_of_both(was, now);
  const int64_t from = was.position(), to = now.position();
  if (first.err == 0 && first.more && first.more_now && from >= 0 && to >= 0 &&
      static_cast<uint64_t>(from) <= before.size && static_cast<uint64_t>(to) <= after.size &&
      before.size - from == after.size - to &&
      kept(static_cast<uint64_t>(to), before.size - from, static_cast<uint64_t>(from))) {
    return known_same_from_first(was, now, first);
  }
  return compare_from(was, now, first);
}

// A raw stream's bytes, read packet after packet from both files, wherever their packets end.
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

// Whether the new file keeps the old one's audio region (from where its head ends to the end of
// the file, for a raw stream) as it was, all of it behind a head of its own: then the same demuxer
// makes the same packets of it, and neither needs reading.
bool region_kept(const PacketReader& was, const PacketReader& now, const ByteImage& before,
                 const ByteImage& after, const KnownKept& kept) {
  const uint64_t length = before.size - was.head_end();
  return kept && after.size - now.head_end() == length &&
         kept(now.head_end(), length, was.head_end());
}

// A stream whose packets are the bytes from its head's end on: those bytes of both files compared,
// but for the stretches the new file is known to keep in the matching place, which are not read.
Compared compare_bytes(const PacketReader& was, const PacketReader& now, const ByteImage& before,
                       const ByteImage& after, const KnownKept& kept) {
  Compared out;
  const uint64_t from = was.head_end(), to = now.head_end();
  const uint64_t length = before.size - from;
  out.old_had_packets = length > 0;
  if (after.size - to != length) {
    out.kind = Compared::kDiffer;
    return out;
  }
  if (region_kept(was, now, before, after, kept)) return out;
  std::vector<char> was_bytes, now_bytes;
  for (uint64_t done = 0; done < length;) {
    const auto n = static_cast<size_t>(std::min(kCompareChunk, length - done));
    if (!kept || !kept(to + done, n, from + done)) {
      was_bytes.resize(n);
      now_bytes.resize(n);
      if (const int err = before.read(was_bytes.data(), n, from + done)) return read_failed(err);
      if (const int err = after.read(now_bytes.data(), n, to + done)) return read_failed(err);
      if (std::memcmp(was_bytes.data(), now_bytes.data(), n) != 0) {
        out.kind = Compared::kDiffer;
        return out;
      }
    }
    done += n;
  }
  return out;
}

// A reader of `image` opened with `format`: the shared head when given, else one of its own.
struct OpenedReader {
  OpenedReader(const ByteImage& image, const AVInputFormat* format,
               std::optional<SaveHeads::Opened> shared) {
    if (shared) {
      reader = shared->reader;
      result = shared->result;
    } else {
      reader = &own.emplace(image);
      result = reader->open(format);
    }
  }
  std::optional<PacketReader> own;
  PacketReader* reader;
  int result;
};

// What the demuxer of an MPEG or ADTS file reads to decide where its head ends, past that end at
// most: the MPEG demuxer looks for two frames in a row in the 64 KiB behind the head tags (where it
// finds none, its head ends there), each frame's header and the next one's behind it (the largest
// frame takes less than 3 KiB); the ADTS demuxer looks for a frame's sync word and then reads the
// frame (its length in 13 bits) as the first packet. A head view that holds this much past its
// head's end held everything the demuxer read: its head ends where the whole file's does.
constexpr uint64_t kDecidedPastHead = (64 + 16) * 1024;

// Whether the demuxer of `opened`, a head view, found where the file's audio starts from the file's
// own bytes.
bool head_found_in_view(const SaveHeads::Opened& opened) {
  return opened.reader != nullptr && opened.result >= 0 && opened.reader->read_error() == 0 &&
         opened.reader->audio_streams() > 0 &&
         opened.reader->head_end() + kDecidedPastHead <= *opened.viewed_bytes;
}

// The comparison of an MPEG or ADTS file from the heads of both views where it needs no packet
// past them: MPEG, whose packets are the bytes from the head's end, which are compared; ADTS where
// the new file keeps the old one's bytes from there on in place. Nothing where the whole files are
// to be opened instead.
std::optional<Compared> compared_by_head_views(SaveHeads& heads, const ByteImage& before,
                                               const ByteImage& after, const KnownKept& kept) {
  const SaveHeads::Opened was = heads.old_head(), now = heads.new_head();
  if (was.read_error != 0) return read_failed(was.read_error);
  if (now.read_error != 0) return read_failed(now.read_error);
  if (!head_found_in_view(was) || !head_found_in_view(now) ||
      was.reader->demuxer() != now.reader->demuxer()) {
    return std::nullopt;
  }
  switch (was.reader->source()) {
    case PacketSource::kBytes:
      return compare_bytes(*was.reader, *now.reader, before, after, kept);
    case PacketSource::kFrames:
      if (!region_kept(*was.reader, *now.reader, before, after, kept)) return std::nullopt;
      {
        Compared out;
        out.old_had_packets = was.reader->next();
        if (was.reader->read_error() != 0) return read_failed(was.reader->read_error());
        return out;
      }
    case PacketSource::kContainer:
      break;
  }
  return std::nullopt;
}

// The audio packets of both files, read with `format` (the content's own when null), compared in
// order; what `kept` knows of the new file is not read again. `heads`, when given, holds both
// files opened with `format` (an MPEG or ADTS file's head views). kNoOldAudio when the old file
// cannot be opened or has no audio stream.
Compared compare_packets(const AVInputFormat* format, const ByteImage& before,
                         const ByteImage& after, const KnownKept& kept, SaveHeads* heads) {
  if (heads != nullptr && heads->old_head().viewed_bytes) {
    if (std::optional<Compared> compared = compared_by_head_views(*heads, before, after, kept)) {
      return std::move(*compared);
    }
    heads = nullptr;  // the whole files opened instead
  }
  OpenedReader old_head(before, format, heads ? std::optional(heads->old_head()) : std::nullopt);
  PacketReader& was = *old_head.reader;
  const int opened = old_head.result;
  if (was.read_error() != 0) return read_failed(was.read_error());
  if (opened < 0) return no_old_audio(av::av_error_text(opened));
  if (was.audio_streams() == 0) return no_old_audio("no audio stream");
  OpenedReader new_head(after, format, heads ? std::optional(heads->new_head()) : std::nullopt);
  PacketReader& now = *new_head.reader;
  const int reopened = new_head.result;
  if (now.read_error() != 0) return read_failed(now.read_error());
  if (reopened < 0 || now.demuxer() != was.demuxer()) {
    Compared out;
    out.kind = Compared::kDiffer;
    out.old_had_packets = was.next();
    if (was.read_error() != 0) return read_failed(was.read_error());
    return out;
  }
  switch (was.source()) {
    case PacketSource::kBytes:
      return compare_bytes(was, now, before, after, kept);
    case PacketSource::kFrames:
      if (region_kept(was, now, before, after, kept)) {
        Compared out;
        out.old_had_packets = was.next();
        if (was.read_error() != 0) return read_failed(was.read_error());
        return out;
      }
      return compare_streams(was, now);
    case PacketSource::kContainer:
      break;
  }
  return compare_container(was, now, before, after, kept);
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

// A RIFF or AIFF file states its own length after its first four bytes; the demuxer reads on to
// the end of the file whatever it says, while other readers stop there. The part of `image` that
// length covers: all of it when it is no such file, or says 0xFFFFFFFF (not known).
Result<ByteImage> declared_part(const ByteImage& image) {
  for (const bool big_endian : {false, true}) {
    Result<RiffHead> head = riff_head(image, big_endian);
    if (!head) return std::move(head).take_error();
    if (head->id != (big_endian ? "FORM" : "RIFF")) continue;
    if (!head->stated_end) return image;
    return ByteImage{std::min(image.size, *head->stated_end), image.read};
  }
  return image;
}

// The check of both files, knowing what `kept` knows of the new one; `heads`, when given, holds
// both opened with the type's first demuxer.
Status compare_audio(const ByteImage& before, const ByteImage& after, FileType type,
                     const KnownKept& kept, SaveHeads* heads) {
  // The demuxer of the file's type first, as a player that opens the file by its name; when it
  // finds no audio in the old file (a file named for another type), the one its content names.
  const AVInputFormat* format = nullptr;
  Compared whole;
  bool found = false;
  for (const AVInputFormat* demuxer : type_demuxers(type)) {
    if (demuxer == nullptr) break;
    format = demuxer;
    whole = compare_packets(format, before, after, kept,
                            demuxer == type_demuxers(type)[0] ? heads : nullptr);
    found = whole.kind == Compared::kReadFailed ||
            (whole.kind != Compared::kNoOldAudio && whole.old_had_packets);
    if (found) break;
  }
  if (!found) {
    format = nullptr;
    whole = compare_packets(format, before, after, kept, nullptr);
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
  const Compared declared =
      compare_packets(format, *declared_before, *declared_after, kept, nullptr);
  if (declared.kind != Compared::kNoOldAudio) return verdict(declared);
  // The old file stated a length that holds no audio: the new one's must hold none either.
  Result<bool> heard_now = has_audio_packet(format, *declared_after);
  if (!heard_now) return std::move(heard_now).take_error();
  return *heard_now ? Status(would_change()) : ok_status();
}

}  // namespace

Status same_audio_packets(const ByteImage& before, const ByteImage& after, FileType type) {
  return compare_audio(before, after, type, KnownKept(), nullptr);
}

Status audio_kept(SaveHeads& heads) {
  return compare_audio(
      heads.before(), heads.after(), heads.type(),
      [&](uint64_t at, uint64_t length, uint64_t source) {
        return heads.keeps_original(at, length, source);
      },
      &heads);
}

Status audio_kept(const EditStream& stream, FileType type) {
  SaveHeads heads(stream, type);
  return audio_kept(heads);
}

}  // namespace vedided::tags::internal
