// Internal to the tags module: where a container's audio lies, as far as the demuxer's open of its
// head and the file's own chunk heads tell, so that the audio check can tell from an edit's
// pieces alone that the new file gives the same audio packets as the old one, reading no audio:
// the sound data chunk of WAV (RIFF, RF64) and AIFF, the sample table of MP4, the pages of an Ogg
// stream behind its headers. Each answer is "known the same" only where the packets follow from
// what it compares; anything else is left to the full comparison. Blocking; one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "common/result.h"
#include "tags/internal/audio/packet_reader.h"

namespace vedided::tags::internal {

// What the new file of an edit is known to keep of the old one without a read: whether `length`
// of its bytes from `at` are the old file's bytes from `source` on, in order. Empty when nothing
// is known.
using KnownKept = std::function<bool(uint64_t at, uint64_t length, uint64_t source)>;

// A WAV or AIFF file opened by its demuxer (`reader`, reading `image`): where the sound data that
// the demuxer reads from its head's end ends, as the chunk that holds it states. Nothing unless
// the stream is the file's one audio stream (others only attached pictures) of PCM samples, whose
// packets are whole blocks cut only where that end lies; the chunk's head lies right before
// where the demuxer reads; and the length it states (the ds64 chunk's for RF64) is known, not
// zero, and held whole by the image. The system's text when a read fails.
Result<std::optional<uint64_t>> sound_data_end(const PacketReader& reader, const ByteImage& image);

// Whether two WAV or AIFF readers cut sound data of the same length into the same packets: the
// same PCM codec and block size.
bool same_sample_blocks(const PacketReader& was, const PacketReader& now);

// Two MP4 files opened by their demuxer: whether the new file's audio samples are the old one's,
// as their sample tables and `kept` tell: one audio stream in each, as many samples, each of the
// same size, time and flags, all lying one same distance from where they lay, within a stretch
// the new file keeps whole from the old one. Reads nothing.
bool same_samples_kept(const PacketReader& was, const PacketReader& now, const KnownKept& kept);

// Two Ogg files opened by their demuxer: whether both carry one logical stream (besides attached
// pictures) of the same serial number, codec and set-up headers (all but the comment header), so
// that pages of the same bytes give both the same packets. The system's text when a read fails.
Result<bool> same_ogg_stream(const PacketReader& was, const ByteImage& before,
                             const PacketReader& now, const ByteImage& after);

}  // namespace vedided::tags::internal
